// The analysis tools in the window: the partition viewer on the Advanced page and the PCI scan
// whose rows the passport list shows and hands over as the custom channel.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstring>

#include "app/tools_binding.h"
#include "ata/task_file.h"
#include "tools/partition_table.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// Writes `s` to the virtual drive at `lba` through the channel.
void WriteSector(AtaContext& a, int64_t lba, const SectorBytes& s) {
    std::memcpy(a.ch.SectorBuf, s.data(), s.size());
    ClearBreakRequest(a);
    ASSERT_TRUE(WriteSectorVerified(a, lba).Ok()) << lba;
}

SectorBytes Table(std::initializer_list<std::array<uint32_t, 4>> entries) {
    SectorBytes s{};
    size_t slot = 0;
    for (const auto& e : entries) {
        const size_t at = kPartitionEntryOffsets[slot++];
        s[at] = static_cast<uint8_t>(e[0]);
        s[at + 4] = static_cast<uint8_t>(e[1]);
        for (int i = 0; i < 4; ++i) {
            s[at + 8 + i] = static_cast<uint8_t>(e[2] >> (8 * i));
            s[at + 12 + i] = static_cast<uint8_t>(e[3] >> (8 * i));
        }
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

QStringList RowTexts(QTreeWidget* list, int row) {
    QStringList out;
    for (int i = 1; i < list->columnCount(); ++i) out << list->topLevelItem(row)->text(i);
    return out;
}

TEST(ToolsWindow, PartitionViewerListsTheDrivesPartitions) {
    WindowRig rig(VirtualDrive{"", 3});
    ASSERT_TRUE(rig.started);
    WriteSector(rig.ata, 0, Table({{0x80, 0x0B, 63, 1000}, {0x00, 0x0F, 2000, 10000}}));
    WriteSector(rig.ata, 2000, Table({{0x00, 0x83, 63, 4000}, {0x00, 0x05, 0, 0}}));
    SectorBytes boot{};
    std::memcpy(&boot[71], "WINDOWS   ", 10);
    WriteSector(rig.ata, 63, boot);

    QTreeWidget* list = rig.C<QTreeWidget>("PartList");
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("    System"));
    EXPECT_EQ(list->columnWidth(1), 30);
    EXPECT_EQ(list->columnWidth(7), 100);
    EXPECT_TRUE(list->isColumnHidden(0));

    rig.Click("RzBitBtn8");
    EXPECT_TRUE(rig.Logged("Partinion analizer v1.1"));
    EXPECT_TRUE(rig.Logged("Found abstract MBR, LBA 2000"));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(RowTexts(list, 0), (QStringList{"1", "Yes", "FAT-32", "63", "1062", "500 kb", "WINDOWS"}));
    EXPECT_EQ(RowTexts(list, 1), (QStringList{"2", "Not", "Linux", "2063", "6062", "2000 kb", " -"}));
    EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("free space"));
    EXPECT_EQ(list->topLevelItem(2)->text(5), QStringLiteral("312500000"));
    EXPECT_EQ(list->topLevelItem(0)->checkState(1), Qt::Unchecked);

    // "get name" off; a second run replaces the rows.
    rig.C<QCheckBox>("PartGetNameChk")->setChecked(false);
    rig.Click("RzBitBtn8");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(7), QStringLiteral(" -"));
}

TEST(ToolsWindow, PciScanFillsThePassportListAndARowBecomesTheChannel) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    rig.window->C<QAction>("N1")->trigger();  // the list's menu item clicks the button
    EXPECT_TRUE(rig.Logged("PCI Bus Scan..."));
    EXPECT_TRUE(rig.Logged("PCI configuration through ports CF8/CFC"));
    EXPECT_TRUE(rig.Logged("CMD/SiI/SATALink3112, BUS: 2/DEV: 5/FUN: 0"));
    QTreeWidget* psp = rig.Psp();
    ASSERT_EQ(psp->topLevelItemCount(), 4);
    EXPECT_EQ(psp->headerItem()->text(1), QStringLiteral("Vendor"));
    EXPECT_EQ(rig.Column(2), (QStringList{"i82801EB/ER", "i82801EB/ER", "SATALink3112", "SATALink3112"}));
    psp->setCurrentItem(psp->topLevelItem(2));
    EXPECT_EQ(rig.ata.ch.BasePort, 0xD400);
    EXPECT_EQ(rig.C<QLineEdit>("AltPortEdit")->text(), QStringLiteral("D802"));

    // "All dev" adds the bridges and the SMBus controller; "M/F" probes every function.
    rig.C<QCheckBox>("PCIAllDevChk")->setChecked(true);
    rig.Click("PCIScanBtn");
    EXPECT_EQ(psp->topLevelItemCount(), 7);
}

}  // namespace
}  // namespace kvl::test
