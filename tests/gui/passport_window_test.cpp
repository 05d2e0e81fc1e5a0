// The passport in the window on the virtual machine: the buttons, the list with its colours, the
// panes and limits, "Open BIN", the pop-up menu, API access, the PCI-table handlers and the
// one-drive-command lock.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/drive_services.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "ata/os_access.h"
#include "scan/class_bounds.h"
#include "sim/sim_profiles.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNavy = 0x000080, kBlue = 0x0000FF, kGreen = 0x008000, kRed = 0xFF0000, kPurple = 0x800080,
                   kTeal = 0x008080;
const char kSummary[] = "Model: KVL VIRTUAL 160GB; Firmware: KV1.00; SN: KVL0SIM000160; Capacity: 312500000 LBAs";

const QStringList kDefaultLabels = {"Model:", "Firmware:", "Serial:",   "Disk size:", "**Real:",
                                    "CHS:",   "SMART:",    "CACHE:",    "Support:",   "AAM val:",
                                    "Erase:", "Status:",   "Spindle:",  "Security:"};

TEST(PassportWindow, PassportButtonFillsTheListPanesAndLimits) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    QTreeWidget* psp = rig.Psp();
    EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("Press 'Passport' to init drive"));
    rig.Press();

    ASSERT_EQ(psp->columnCount(), 4);
    EXPECT_TRUE(psp->isColumnHidden(0));
    EXPECT_EQ(psp->columnWidth(1), 71);
    EXPECT_EQ(psp->columnWidth(2), 188);
    EXPECT_EQ(psp->columnWidth(3), 84);
    EXPECT_EQ(psp->headerItem()->text(2), QStringLiteral("             Drive passport:"));
    EXPECT_EQ(psp->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(rig.Column(1), kDefaultLabels);
    EXPECT_EQ(rig.Text(3, 2), QStringLiteral("312500000 LBAs"));
    EXPECT_EQ(rig.Text(3, 3), QStringLiteral("152587 Mb"));
    EXPECT_EQ(rig.Text(4, 2), QStringLiteral("312581808 LBAs"));
    EXPECT_EQ(rig.Text(8, 2), QStringLiteral("LBA, HPA, AAM, DMA"));
    EXPECT_EQ(rig.Text(8, 3), QStringLiteral("UDMA-6"));

    // The cell colours: rows 2 and 3 whole, labels navy, values by their label, remarks by text.
    const struct { int row, column; uint32_t rgb; const char* what; } inks[] = {
        {0, 1, kNavy, "label"},           {0, 2, kNavy, "model"},          {0, 3, kTeal, "empty remark"},
        {1, 2, kGreen, "firmware"},       {2, 2, kNavy, "row 2"},          {2, 3, kNavy, "row 2 remark"},
        {3, 1, kBlue, "row 3 label"},     {3, 2, kBlue, "row 3"},          {3, 3, kBlue, "row 3 remark"},
        {4, 2, kRed, "**Real"},           {4, 3, kTeal, "Mb remark"},      {5, 2, kNavy, "CHS"},
        {6, 2, kGreen, "SMART"},          {7, 3, kGreen, "cache ok"},      {8, 2, kBlue, "Support"},
        {9, 2, kPurple, "AAM"},           {10, 2, kPurple, "Erase ~"},     {11, 2, kGreen, "Passed"},
        {12, 2, kGreen, "Active"},        {13, 2, kGreen, "security OFF"},
    };
    for (const auto& i : inks) EXPECT_EQ(rig.Ink(i.row, i.column), i.rgb) << i.what;
    // "Disable color into passport": every cell in the list's navy; unchecked, the colours return.
    rig.C<QCheckBox>("DisClinPassChk")->setChecked(true);
    for (int r = 0; r < psp->topLevelItemCount(); ++r)
        for (int c = 1; c < 4; ++c) EXPECT_EQ(rig.Ink(r, c), kNavy) << r << "," << c;
    rig.C<QCheckBox>("DisClinPassChk")->setChecked(false);
    EXPECT_EQ(rig.Ink(4, 2), kRed);

    EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("KVL VIRTUAL 160GB"));
    EXPECT_EQ(rig.Pane("HdPn2"), QStringLiteral("SN: KVL0SIM000160"));
    EXPECT_EQ(rig.Pane("HdPn3"), QStringLiteral("Fw: KV1.00"));
    EXPECT_EQ(rig.Pane("HdPn4"), QStringLiteral("312500000 LBA (~152 Gb)"));
    EXPECT_EQ(rig.LastLog().text, kSummary);
    EXPECT_FALSE(rig.LastLog().error);
    // The drive's 48-bit support switches the channel through the box.
    EXPECT_EQ(rig.Count("48bit access enabled"), 1);
    EXPECT_TRUE(rig.C<QCheckBox>("biglbaChk")->isChecked());
    EXPECT_TRUE(rig.C<QCheckBox>("biglbaChk")->isEnabled());
    EXPECT_TRUE(rig.ata.ch.Lba48);
    EXPECT_EQ(rig.C<QComboBox>("ScBlockSizeBox")->count(), 7);  // the 48-bit sizes
    EXPECT_EQ(rig.C<ui::Lamp>("BigLbaLed")->Fill(), 0x00FF00u);
    EXPECT_EQ(rig.C<ui::Lamp>("SataDevLed")->Fill(), 0x9F9F9Fu);

    auto* seekEnd = rig.C<QLineEdit>("SeekEndLbaEdit");
    EXPECT_EQ(rig.C<QLineEdit>("EndLbaEdit")->text(), QStringLiteral("312500000"));
    EXPECT_EQ(seekEnd->text(), QStringLiteral("312500000"));
    EXPECT_EQ(seekEnd->property("maximum").toLongLong(), 312500000);
    EXPECT_EQ(rig.C<QLineEdit>("SeekStartLbaEdit")->property("maximum").toLongLong(), 312499999);
    EXPECT_TRUE(rig.C<QPushButton>("MaxLbaButton")->isEnabled());
    EXPECT_TRUE(rig.C<QSlider>("HpaTrack")->isEnabled());
    EXPECT_EQ(rig.C<QSlider>("HpaTrack")->value(), 400);
    EXPECT_EQ(rig.C<QLineEdit>("L1")->text(), QStringLiteral("312500000"));
    EXPECT_EQ(rig.C<QLabel>("AAMLed")->text(), QStringLiteral("254"));
    EXPECT_EQ(rig.C<QSlider>("AAMTrack")->value(), 254);
    for (const char* name : {"AAMTrack", "AAMMinBtn", "AAMOffBtn"}) EXPECT_TRUE(rig.C<QWidget>(name)->isEnabled()) << name;

    // "Copy to Clipboard": the padded plain-text lines, through the hidden memo.
    rig.C<QAction>("MenuItem1")->trigger();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 14);
    EXPECT_EQ(lines[0], QStringLiteral("    Model: KVL VIRTUAL 160GB") + QString(10 + 9, QLatin1Char(' ')));
    EXPECT_EQ(lines[3], QStringLiteral("Disk size: 312500000 LBAs") + QString(13, QLatin1Char(' ')) +
                            QStringLiteral("152587 Mb"));
    EXPECT_EQ(lines[7], QStringLiteral("    CACHE: 8192k; L/A=ON; Wr=ON;      ok       "));
    EXPECT_EQ(rig.C<QPlainTextEdit>("clipboard")->toPlainText(), QApplication::clipboard()->text());

    // The side panel's "Passp" and the menu's "Get Passport" read again and log the summary again.
    rig.C<QPushButton>("PasspBtn")->click();
    rig.C<QAction>("MenuItem3")->trigger();
    EXPECT_EQ(rig.Count(kSummary), 3);
    EXPECT_EQ(rig.Psp()->topLevelItemCount(), 14);
}

// The Tests page as a user sees it after Passport: the class bounds of this drive, also for the
// random direction, and MAX gives its size.
TEST(PassportWindow, PassportButtonSetsTheScanClassBoundsAndDriveSize) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    const auto labels = [&rig] {
        QStringList out;
        for (const char* name : {"scTim5", "scTim20", "scTim50", "scTim200", "scTim600"})
            out << rig.C<QLabel>(name)->text();
        return out;
    };
    EXPECT_EQ(labels(), (QStringList{"5", "20", "50", "100", "600"}));  // no drive read: no UDMA mode
    rig.Press();
    // A big drive with HPA support (timing factor 3) and UDMA-6.
    EXPECT_EQ(labels(), (QStringList{"3", "12", "30", "120", "600"}));
    rig.C<ui::DirectionImage>("ImgRND")->onMouseDown();
    EXPECT_EQ(labels(), (QStringList{"6", "24", "60", "240", "1.2s"}));
    EXPECT_EQ(rig.window->Scan().Session().controls.Limits().T[3], 2400);  // what the worker classifies by

    auto* end = rig.C<QLineEdit>("EndLbaEdit");
    EXPECT_EQ(rig.window->Scan().Session().options.EndLbaText, "312500000");
    end->setText(QStringLiteral("5"));
    rig.C<QPushButton>("MaxLbaButton")->click();
    EXPECT_EQ(end->text(), QStringLiteral("312500000"));
}

// At the window's default size the whole passport reads: every column within the list's view
// and every text within its column.
TEST(PassportWindow, WholePassportReadsAtTheDefaultSize) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    rig.window->show();
    ASSERT_EQ(rig.window->size(), QSize(750, 525));
    rig.Press();
    QApplication::processEvents();
    QTreeWidget* psp = rig.Psp();
    const QHeaderView* header = psp->header();
    EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), psp->viewport()->width());
    const QFontMetrics metrics(psp->font());
    for (int row = 0; row < psp->topLevelItemCount(); ++row) {
        for (int column = 1; column < 4; ++column)
            EXPECT_LT(metrics.horizontalAdvance(rig.Text(row, column)), psp->columnWidth(column))
                << rig.Text(row, column).toStdString();
    }
    EXPECT_EQ(psp->verticalScrollBar()->isVisible(), false);
}

// "DRDY" (ignore drive ready): the read logs nothing before IDENTIFY, and its outcome replaces
// the last row all the same.
TEST(PassportWindow, IgnoringDriveReadyReplacesTheLastRow) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    rig.C<QCheckBox>("IgnDRDYChk")->click();
    const size_t before = rig.LogRows();
    const std::string last = rig.LastLog().text;
    rig.Press();
    EXPECT_EQ(rig.shell->log.Row(before - 1).text, "Get passport... OK");
    EXPECT_EQ(rig.Count(last), 0);
}

TEST(PassportWindow, OnlyEchKeepsTheProbesOutAndHpaSupportAsLastSeen) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    auto* onlyEc = rig.C<QCheckBox>("PspOnlyECChk");
    onlyEc->setChecked(true);
    rig.Press();
    EXPECT_EQ(rig.Column(1), (QStringList{"Model:", "Firmware:", "Serial:", "Disk size:", "CHS:", "SMART:", "CACHE:",
                                          "Support:", "AAM val:", "Erase:", "Security:"}));
    EXPECT_EQ(rig.Text(7, 2), QStringLiteral("LBA, AAM, DMA"));
    EXPECT_EQ(rig.C<QSlider>("AAMTrack")->value(), 162);  // not moved without the full passport
    EXPECT_EQ(rig.C<QLabel>("AAMLed")->text(), QStringLiteral("254"));
    EXPECT_FALSE(rig.C<QSlider>("HpaTrack")->isEnabled());

    onlyEc->setChecked(false);
    rig.Press();
    EXPECT_EQ(rig.Text(8, 2), QStringLiteral("LBA, HPA, AAM, DMA"));
    onlyEc->setChecked(true);
    rig.Press();
    EXPECT_EQ(rig.Text(7, 2), QStringLiteral("LBA, HPA, AAM, DMA"));  // as the last full passport found
    EXPECT_EQ(rig.LastLog().text, kSummary);
}

// A passport file chosen in the dialog: shown like a drive's, without summary, probes or file.
TEST(PassportWindow, OpenBinShowsRealDrivesPassportFiles) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    const fs::path drives = fs::path(KVL_SHARED_DATA) / "drives";
    if (!fs::is_directory(drives)) GTEST_SKIP() << "no real drive data in " << drives;
    rig.C<QCheckBox>("PassChk")->setChecked(true);  // a file opened is never saved again
    QString asked, askedFilters, askedTitle, answer;
    rig.window->Passport().SetOpenDialog([&](const QString& d, const QString& f, const QString& t) {
        asked = d;
        askedFilters = f;
        askedTitle = t;
        return answer;
    });
    int shown = 0;
    for (const auto& entry : fs::directory_iterator(drives)) {
        const fs::path file = entry.path() / "identify.bin";
        if (!fs::exists(file)) continue;
        SCOPED_TRACE(file.string());
        answer = QString::fromStdString(file.string());
        rig.C<QPushButton>("RzBitBtn4")->click();
        ++shown;
        EXPECT_EQ(askedTitle, QStringLiteral("Open BIN file of passport"));
        EXPECT_TRUE(askedFilters.startsWith(QStringLiteral("BIN Files (*.bin)")));
        EXPECT_EQ(asked.toStdString(), rig.shell->paths.LogDir.string());
        const QStringList labels = rig.Column(1);
        ASSERT_GE(labels.size(), 9);
        EXPECT_EQ(labels.mid(0, 3), (QStringList{"Model:", "Firmware:", "Serial:"}));
        EXPECT_FALSE(labels.contains(QStringLiteral("Status:")));
        EXPECT_FALSE(labels.contains(QStringLiteral("Spindle:")));
        EXPECT_NE(rig.Text(0, 2).trimmed(), QString());
        EXPECT_EQ(rig.Pane("HDPn1"), rig.Text(0, 2));
        // The limits follow the file's size.
        const QString size = rig.Text(3, 2);
        if (size.endsWith(QStringLiteral(" LBAs"))) {
            EXPECT_EQ(rig.C<QLineEdit>("EndLbaEdit")->text(), size.section(QLatin1Char(' '), 0, 0));
        }
        EXPECT_EQ(rig.LastLog().text.rfind("Model: ", 0), std::string::npos);
    }
    EXPECT_EQ(shown, 8);
    bool saved = false;
    for (const auto& entry : fs::directory_iterator(rig.shell->paths.LogDir))
        saved = saved || entry.path().filename().string().rfind("Passp_", 0) == 0;
    EXPECT_FALSE(saved);
}

TEST(PassportWindow, OpenBinOfAWrongLengthOrNoFile) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    rig.Press();
    const fs::path shortFile = rig.dir.path() / "short.bin";
    std::ofstream(shortFile, std::ios::binary) << std::string(100, 'x');
    const fs::path pipe = rig.dir.path() / "pipe.bin";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    QString answer;
    int asked = 0;
    rig.window->Passport().SetOpenDialog([&](const QString&, const QString&, const QString&) {
        ++asked;
        return answer;
    });

    // Cancelled: nothing happens.
    const size_t rows = rig.LogRows();
    rig.C<QPushButton>("RzBitBtn4")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.LogRows(), rows);
    EXPECT_EQ(rig.Psp()->topLevelItemCount(), 14);

    const struct { const char* what; fs::path path; } cases[] = {
        {"100 bytes", shortFile},
        {"missing", rig.dir.path() / "none.bin"},
        {"a folder", rig.dir.path()},
        {"a pipe (never read: it would block)", pipe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.Press();
        answer = QString::fromStdString(c.path.string());
        rig.C<QPushButton>("RzBitBtn4")->click();
        EXPECT_EQ(rig.LastLog().text, "Error! Incorrect length of file");
        EXPECT_TRUE(rig.LastLog().error);
        EXPECT_EQ(rig.Psp()->columnCount(), 4);
        EXPECT_EQ(rig.Psp()->topLevelItemCount(), 0);
        EXPECT_EQ(rig.C<QLineEdit>("EndLbaEdit")->text(), QStringLiteral("312500000"));  // limits untouched
        EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("KVL VIRTUAL 160GB"));
    }
}

// The 48-bit box follows the drive: off and locked for a 28-bit drive, usable again for a 48-bit one.
TEST(PassportWindow, BigLbaBoxFollowsTheDrive) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    const fs::path st = fs::path(KVL_SHARED_DATA) / "drives/ST320410A_3.39/identify.bin";
    if (!fs::exists(st)) GTEST_SKIP() << "no " << st;
    auto* big = rig.C<QCheckBox>("biglbaChk");
    rig.Press();
    ASSERT_TRUE(big->isChecked());
    rig.window->Passport().SetOpenDialog(
        [&](const QString&, const QString&, const QString&) { return QString::fromStdString(st.string()); });
    rig.C<QPushButton>("RzBitBtn4")->click();
    EXPECT_EQ(rig.Text(0, 2), QStringLiteral("ST320410A"));
    EXPECT_FALSE(big->isChecked());
    EXPECT_FALSE(big->isEnabled());
    EXPECT_FALSE(rig.ata.ch.Lba48);
    EXPECT_EQ(rig.Count("48bit access disabled"), 1);
    EXPECT_EQ(rig.C<QComboBox>("ScBlockSizeBox")->count(), 4);
    EXPECT_EQ(rig.C<ui::Lamp>("BigLbaLed")->Fill(), 0x9F9F9Fu);
    rig.Press();
    EXPECT_TRUE(big->isChecked());
    EXPECT_TRUE(big->isEnabled());
    EXPECT_TRUE(rig.ata.ch.Lba48);
}

TEST(PassportWindow, NothingRunsWhileAnotherDriveCommandHoldsTheLock) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    int asked = 0;
    rig.window->Passport().SetOpenDialog([&](const QString&, const QString&, const QString&) {
        ++asked;
        return QString::fromStdString((fs::path(KVL_SHARED_DATA) / "drives/ST320410A_3.39/identify.bin").string());
    });
    const size_t rows = rig.LogRows();
    {
        DriveCommand held(rig.window->Services().channel);
        ASSERT_TRUE(held);
        rig.Press();
        rig.C<QPushButton>("PasspBtn")->click();
        rig.C<QPushButton>("RzBitBtn4")->click();
        rig.C<QAction>("MenuItem3")->trigger();
    }
    // A passport file is not opened under a running worker either.
    rig.window->Services().channel.flags.ScanThreadAlive = true;
    rig.C<QPushButton>("RzBitBtn4")->click();
    rig.window->Services().channel.flags.ScanThreadAlive = false;
    EXPECT_EQ(rig.LogRows(), rows);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(rig.Psp()->topLevelItemCount(), 0);
    EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("Press 'Passport' to init drive"));
    rig.Press();
    EXPECT_EQ(rig.LastLog().text, kSummary);
}

// A click and a close arriving while the passport's waits let the window process its events: the
// click does nothing, the close waits for the passport's end.
TEST(PassportWindow, ClickAndCloseDuringAPassport) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    rig.window->show();
    bool ran = false;
    QTimer::singleShot(0, rig.window.get(), [&] {
        ran = true;
        rig.Press();
        rig.window->close();
        EXPECT_TRUE(rig.window->isVisible());
    });
    rig.Press();
    EXPECT_TRUE(ran);
    EXPECT_EQ(rig.Count(kSummary), 1);
    EXPECT_FALSE(rig.window->isVisible());  // closed once the passport ended
    EXPECT_TRUE(fs::exists(rig.dir.path() / "kvl32.ini"));
}

TEST(PassportWindow, ApiAccessOnTheVirtualDrive) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    auto* api = rig.C<ui::RadioGroup>("APIRg");
    ASSERT_TRUE(api->isEnabled());
    ASSERT_FALSE(rig.C<QSpinBox>("ApiNumEdit")->isHidden());
    const char* const registerOnly[] = {"PspOnlyECChk", "PspplusRstChk", "biglbaChk", "IgnDRDYChk"};

    api->Item(0)->click();
    EXPECT_EQ(rig.LastLog().text, "API access enabled");
    for (const char* name : registerOnly) EXPECT_TRUE(rig.C<QWidget>(name)->isHidden()) << name;
    rig.C<QCheckBox>("PspOnlyECChk")->setChecked(false);
    rig.Press();
    EXPECT_EQ(rig.Column(1), (QStringList{"Model:", "Firmware:", "Serial:", "Disk size:", "CHS:", "SMART:", "CACHE:",
                                          "Support:", "AAM val:", "Erase:", "Security:"}));
    EXPECT_TRUE(rig.Logged("Get passport... OK"));
    EXPECT_FALSE(rig.Logged("Waiting of readiness..."));  // no register wait in API mode
    EXPECT_EQ(rig.LastLog().text, kSummary);
    EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("KVL VIRTUAL 160GB"));

    // A drive number the system does not have.
    rig.C<QSpinBox>("ApiNumEdit")->setValue(2);
    rig.Press();
    EXPECT_TRUE(rig.Logged("Unable to open Drive #2"));
    EXPECT_EQ(rig.LastLog().text, "Get drive passport: Drive error!");
    EXPECT_EQ(rig.Pane("HDPn1"), QStringLiteral("Passport error!"));
    EXPECT_EQ(rig.Pane("HdPn2"), QString());
    EXPECT_EQ(rig.Psp()->topLevelItemCount(), 0);

    api->Item(1)->click();
    EXPECT_EQ(rig.LastLog().text, "PIO access enabled");
    for (const char* name : registerOnly) EXPECT_FALSE(rig.C<QWidget>(name)->isHidden()) << name;
    rig.Press();
    EXPECT_EQ(rig.Column(1), kDefaultLabels);  // the full passport again
}

// The same list showing a PCI controller table: a chosen row sets the channel, a double click
// reads the passport when the Setup switch says so.
TEST(PassportWindow, PciTableRows) {
    WindowRig rig(VirtualDrive{});
    ASSERT_TRUE(rig.started);
    QTreeWidget* psp = rig.Psp();
    PassportContext c = rig.window->Passport().Context();
    ShowPciTable(c, {{"8086", "PIIX4 IDE", "0101", 0x1F0, 0x3F6}, {"1095", "SiI 3112", "0104", 0xD000, 0xD40A}});
    ASSERT_EQ(psp->topLevelItemCount(), 2);
    EXPECT_EQ(psp->headerItem()->text(1), QStringLiteral("Vendor"));
    EXPECT_EQ(psp->columnWidth(2), 117);
    QTreeWidgetItem* primary = psp->topLevelItem(0);
    QTreeWidgetItem* addIn = psp->topLevelItem(1);

    psp->setCurrentItem(primary);  // the primary channel is not enabled
    EXPECT_EQ(rig.ata.ch.BasePort, 0x170);
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("170"));
    // Both selected: the primary row comes first and stops the walk.
    addIn->setSelected(true);
    EXPECT_EQ(rig.ata.ch.BasePort, 0x170);
    psp->setCurrentItem(addIn);
    EXPECT_EQ(rig.ata.ch.BasePort, 0xD000);
    EXPECT_EQ(rig.ata.ch.CtrlPort, 0xD40A);
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("D000"));
    EXPECT_EQ(rig.C<QLineEdit>("AltPortEdit")->text(), QStringLiteral("D40A"));
    EXPECT_TRUE(rig.C<QLineEdit>("BasePortEdit")->isEnabled());

    // "Copy to Clipboard" in the table's format.
    rig.C<QAction>("MenuItem1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().split(QLatin1Char('\n'))[1],
              QStringLiteral("1095     SiI 3112      0104     D000   D40A  "));

    // Back on the virtual drive's channel, a double click reads its passport.
    rig.C<QCheckBox>("PspDblChk")->setChecked(false);
    emit psp->itemDoubleClicked(addIn, 1);
    EXPECT_EQ(psp->topLevelItemCount(), 2);
    rig.shell->channel.SelectChannel(kPortSecondary);
    rig.C<QCheckBox>("PspDblChk")->setChecked(true);
    emit psp->itemDoubleClicked(addIn, 1);
    EXPECT_EQ(rig.Column(1), kDefaultLabels);
    // In the passport a double click does nothing.
    const size_t rows = rig.LogRows();
    emit psp->itemDoubleClicked(psp->topLevelItem(0), 1);
    EXPECT_EQ(rig.LogRows(), rows);
}

}  // namespace
}  // namespace kvl::test
