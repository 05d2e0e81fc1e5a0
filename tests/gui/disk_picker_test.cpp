// The disk picker of `korvelin --device` without a path: the whole disks of a scratch /sys tree
// in its rows, Open choosing the disk as `--device PATH` would, Cancel keeping the virtual drive.
// The tree has no device nodes, so nothing is opened or sent.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "app/disk_picker.h"
#include "app/program.h"
#include "scratch_dir.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// sda: a 500 GB disk with a partition; sdb: no model file; loop0: nothing behind it.
fs::path MakeSystem() {
    const fs::path root = ScratchDir("kvl_picker");
    WriteScratchFile(root / "sys/block/sda/size", "976773168\n");
    WriteScratchFile(root / "sys/block/sda/device/model", "WDC WD5000AAKX-0\n");
    WriteScratchFile(root / "sys/block/sda/device/vpd_pg80", std::string("\0\x80\0\x0bWD-WCAYUS12", 15));
    WriteScratchFile(root / "sys/block/sda/sda1/partition", "1\n");
    WriteScratchFile(root / "sys/block/sdb/size", "3907029168\n");
    fs::create_directories(root / "sys/block/sdb/device");
    fs::create_directories(root / "sys/block/loop0");
    return root;
}

std::vector<QStringList> Rows(const QTreeWidget& list) {
    std::vector<QStringList> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QStringList row;
        for (int c = 0; c < DiskPickerDialog::kColumns; ++c) row << list.topLevelItem(i)->text(c);
        rows.push_back(row);
    }
    return rows;
}

// Runs `answer` on the picker once PickDevice has shown it, then PickDevice on `options`.
void PickWith(ProgramOptions& options, const fs::path& root, const std::function<void(DiskPickerDialog&)>& answer) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* picker = dynamic_cast<DiskPickerDialog*>(w);
            if (picker && picker->isVisible()) {
                shown = true;
                answer(*picker);
                if (picker->isVisible()) picker->reject();  // a failed check leaves no dialog waiting
            }
        }
    });
    PickDevice(options, SystemDisks(root.string()), (root / "dev").string());
    EXPECT_TRUE(shown);
}

ProgramOptions WithoutPath() { return ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device")}); }

TEST(DiskPicker, ShowsTheWholeDisksAndCancelKeepsTheVirtualDrive) {
    App();
    const fs::path root = MakeSystem();
    const QString dev = QString::fromStdString((root / "dev").string());
    ProgramOptions options = WithoutPath();
    ASSERT_TRUE(options.listDevices);
    PickWith(options, root, [&](DiskPickerDialog& picker) {
        auto* list = picker.findChild<QTreeWidget*>(QStringLiteral("DiskList"));
        ASSERT_TRUE(list);
        EXPECT_EQ(Rows(*list), (std::vector<QStringList>{
                                   {dev + "/sda", "WDC WD5000AAKX-0", "WD-WCAYUS12", "500.1 GB", "no"},
                                   {dev + "/sdb", "", "", "2.0 TB", "no"},
                               }));
        EXPECT_EQ(list->topLevelItem(0)->toolTip(DiskPickerDialog::kSize), QStringLiteral("500.1 GB (465.8 GiB)"));
        picker.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(options.listDevices);
    EXPECT_EQ(options.device, "");
    EXPECT_EQ(UnderTestText(options), "virtual drive (profile default)");
    fs::remove_all(root);
}

TEST(DiskPicker, OpenTakesTheDiskChosen) {
    App();
    const fs::path root = MakeSystem();
    ProgramOptions options = WithoutPath();
    PickWith(options, root, [&](DiskPickerDialog& picker) {
        auto* list = picker.findChild<QTreeWidget*>(QStringLiteral("DiskList"));
        QPushButton* open = picker.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        EXPECT_TRUE(open->isEnabled()) << "the first disk is selected";
        list->clearSelection();
        EXPECT_FALSE(open->isEnabled());
        list->setCurrentItem(list->topLevelItem(1));
        open->click();
    });
    EXPECT_EQ(options.device, (root / "dev/sdb").string());
    EXPECT_EQ(UnderTestText(options), (root / "dev/sdb").string() + " (ATA pass-through)");
    fs::remove_all(root);
}

// No disk at all: an empty list, nothing to open.
TEST(DiskPicker, NoDiskLeavesOnlyCancel) {
    App();
    const fs::path root = ScratchDir("kvl_picker_none");
    fs::create_directories(root / "sys/block/loop0");
    ProgramOptions options = WithoutPath();
    PickWith(options, root, [&](DiskPickerDialog& picker) {
        EXPECT_EQ(picker.findChild<QTreeWidget*>(QStringLiteral("DiskList"))->topLevelItemCount(), 0);
        EXPECT_FALSE(picker.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->isEnabled());
        picker.reject();
    });
    EXPECT_EQ(options.device, "");
    fs::remove_all(root);
}

}  // namespace
}  // namespace kvl::test
