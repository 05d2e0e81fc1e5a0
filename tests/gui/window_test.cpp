// The window bound to the shell core: start-up, settings, the log list, sounds, channel,
// indicators and the Setup switches.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <fstream>

#include "app/log_view.h"
#include "app/scan_binding.h"
#include "sim/sim_profiles.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// Reads a log cell's display text through the view's model, so the tests see what the list shows
// rather than the shell's rows; as the tests read them, column 1 is the time, 2 the kind and 3 the
// message.
QString Cell(TFm& w, int row, int column) {
    QAbstractItemModel* m = w.LogView()->model();
    return m->data(m->index(row, column)).toString();
}

// Reads the foreground colour the model gives a log cell. The tests compare plain rows against
// black, so the model must return an explicit colour for those too, not only for error rows.
QColor Ink(TFm& w, int row, int column) {
    QAbstractItemModel* m = w.LogView()->model();
    return m->data(m->index(row, column), Qt::ForegroundRole).value<QColor>();
}

// ShowDevice puts a device path where the base port goes. The base field shows the path and is
// locked, the alternative field is hidden and the channel list is disabled, and setting the list's
// index in code still leaves the path in place.
TEST(WindowStartup, ADiskStandsInPlaceOfThePorts) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    rig.window->ShowDevice(QStringLiteral("/dev/sdb"));
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("/dev/sdb"));
    EXPECT_FALSE(rig.C<QLineEdit>("BasePortEdit")->isEnabled());
    EXPECT_FALSE(rig.C<QLineEdit>("AltPortEdit")->isVisibleTo(rig.window.get()));
    EXPECT_FALSE(rig.C<QComboBox>("PortBox")->isEnabled()) << "the channel cannot be changed";
    rig.C<QComboBox>("PortBox")->setCurrentIndex(0);
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("/dev/sdb"));
}

// With no kvl32.ini in the fresh folder, start-up takes its defaults: position 10,10, size
// 750x525, the first page, and the Secondary channel at base 170h.
TEST(WindowStartup, WithoutSettingsFile) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    TFm& w = *rig.window;
    EXPECT_EQ(w.pos(), QPoint(10, 10));
    EXPECT_EQ(w.size(), QSize(750, 525));
    EXPECT_EQ(w.MainPage()->currentIndex(), 0);
    EXPECT_EQ(rig.C<QComboBox>("PortBox")->currentText(), QStringLiteral("Secondary"));
    EXPECT_EQ(rig.ata.ch.BasePort, 0x170);
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("170"));
    EXPECT_FALSE(rig.C<QLineEdit>("BasePortEdit")->isEnabled());
    // Row 0 joins the CPU MHz from measureCpuMHz and the kernel release from the options; its time
    // column comes from the rig's fixed wall clock, 10:20:30.
    EXPECT_EQ(Cell(w, 0, 3), QStringLiteral("Starting Korvelin 4.0, CPU frequency: 2993.12 MHz, Linux 6.1.0 found."));
    EXPECT_EQ(Cell(w, 0, 1), QStringLiteral("10:20:30"));
    EXPECT_EQ(Cell(w, 1, 3), QStringLiteral("Select SECONDARY port: base=170h, alternative=376h"));
    // The settings defaults went through the controls: the ready slider stands at 2.
    EXPECT_EQ(rig.C<QSlider>("DRDYTrack")->value(), 2);
    EXPECT_EQ(rig.C<QLabel>("DrdyTimeLabel")->text(), QStringLiteral("2 s"));
    // DrdyTimeout is counted in clock ticks: 2 s is 2 × 10000 periods of 100 µs, each
    // TicksPer100us ticks long.
    EXPECT_EQ(rig.ata.ch.DrdyTimeout, 2ull * 10000 * rig.ata.time.TicksPer100us);
    EXPECT_EQ(rig.C<ui::RadioGroup>("RTChk")->ItemIndex(), 0);
    EXPECT_TRUE(rig.ata.time.TscTimerMode);
    EXPECT_EQ(rig.C<QSpinBox>("SeekTioEdit")->value(), 100);
    EXPECT_TRUE(rig.C<QTimer>("IndTimer")->isActive());
    EXPECT_FALSE(rig.C<QPushButton>("Button1")->isEnabled());  // no vendor key set
    EXPECT_FALSE(rig.C<ui::RadioGroup>("ScRemapGroup")->Item(3)->isEnabled());
}

// A refused port grant fails start-up with the grant's reason in fatalMessage; the show and close
// that follow must still not create kvl32.ini.
TEST(WindowStartup, RefusedPortGrantEndsWithoutWritingSettings) {
    WindowRig rig;
    rig.window->SetPortGrant([] { return PortGrantResult{false, "run as root (CAP_SYS_RAWIO)"}; });
    const StartupResult r = rig.Start(/*ports=*/true);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.fatalMessage.find("run as root (CAP_SYS_RAWIO)"), std::string::npos);
    rig.window->show();
    rig.window->close();
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "kvl32.ini"));
}

// Stored values go through the controls and come back at close, with the special rules.
TEST(WindowSettings, RoundTrip) {
    WindowRig rig;
    rig.WriteSettings(
        "[Position]\nX=40\nY=30\nHeight=540\nWidth=760\nPageIndex=4\n"
        "[Setup]\nBUSY Timeout=20\nDRQ Timeout=25\nDRDY Timeout=20\nAll Sound=0\nRefreshLBA=1\n"
        "LogFileName=my:log?.txt\nTR Key=01 02 03 04 05\n"
        "[Scan]\nTimer=1\nJmp Interval=100\nTime of RND=abc\n"
        "[ATA Checkboxes]\nAltStat=0\nTermoCtrl=0\n"
        "[ATA Port]\nChannel=2\nCustomBase=53248\nCustomAlt=55298\n"
        "[Seek]\nMethod=2\nTimeout=250\n"
        "[Security]\nMethod=0\nPassword=secret\n"
        "[Other]\nKeep=me\n");
    // The values checked below show that each key was applied through its control, with that
    // control's limits, rather than copied into the core.
    ASSERT_TRUE(rig.Start().ok);
    TFm& w = *rig.window;

    EXPECT_EQ(w.pos(), QPoint(40, 30));
    EXPECT_EQ(w.size(), QSize(760, 540));
    EXPECT_EQ(w.MainPage()->currentIndex(), 4);
    EXPECT_EQ(rig.C<QLabel>("BSYTimeLabel")->text(), QStringLiteral("20 s"));
    // DRQ Timeout=25 shows as 250ms and sets DrqTimeout to 25 × 100 periods of 100 µs, so one
    // stored unit is ten milliseconds.
    EXPECT_EQ(rig.C<QLabel>("DRQTimeLabel")->text(), QStringLiteral("250ms"));
    // The stored 20 lies above the slider's top of 10; the clamped 10 is what gets written back at
    // close.
    EXPECT_EQ(rig.C<QSlider>("DRDYTrack")->value(), 10);  // clamped
    EXPECT_EQ(rig.ata.ch.DrqTimeout, 25ull * 100 * rig.ata.time.TicksPer100us);
    EXPECT_FALSE(rig.C<QCheckBox>("SndChk")->isChecked());
    EXPECT_FALSE(rig.C<QCheckBox>("AltSndChk")->isChecked());
    // All Sound=0 unchecks both sound boxes and disables the bell box.
    EXPECT_FALSE(rig.C<QCheckBox>("BellChk")->isEnabled());
    EXPECT_TRUE(rig.C<QCheckBox>("lbasyncChk")->isChecked());
    EXPECT_EQ(rig.C<ui::RadioGroup>("RTChk")->ItemIndex(), 1);
    EXPECT_FALSE(rig.ata.time.TscTimerMode);
    EXPECT_EQ(rig.C<QSpinBox>("QnRepTimeBox")->value(), 100);
    EXPECT_EQ(rig.C<QTimeEdit>("RndScTimeEdit")->time(), QTime(0, 10));  // malformed: the default
    EXPECT_FALSE(rig.C<QCheckBox>("aschk")->isChecked());
    // Channel=2 with CustomBase=53248 (0xD000) selects the custom item, so the status port is
    // D000h + 7 = D007h and the base field stays editable.
    EXPECT_EQ(rig.ata.ch.StatusPort, 0xD007);
    EXPECT_EQ(rig.C<QComboBox>("PortBox")->currentIndex(), 2);
    EXPECT_EQ(rig.C<QLineEdit>("BasePortEdit")->text(), QStringLiteral("D000"));
    EXPECT_TRUE(rig.C<QLineEdit>("BasePortEdit")->isEnabled());
    EXPECT_EQ(rig.C<ui::RadioGroup>("SeekModeGrp")->ItemIndex(), 2);
    EXPECT_EQ(rig.C<QSpinBox>("SeekTioEdit")->value(), 250);
    EXPECT_EQ(rig.C<ui::RadioGroup>("PwdTypeGrp")->ItemIndex(), 0);
    // A stored password never comes back into the box: it starts empty with the cue word.
    EXPECT_EQ(rig.C<QLineEdit>("PwdEdit")->text(), QString());
    EXPECT_EQ(rig.C<QLineEdit>("PwdEdit")->placeholderText(), QStringLiteral("password"));
    EXPECT_TRUE(rig.C<QPushButton>("Button1")->isEnabled());
    // The file name passes the filter before the first line is written.
    EXPECT_EQ(rig.C<QLineEdit>("LogFileEdit")->text(), QStringLiteral("mylog.txt"));

    // Closing writes the file. Each expected line is only searched for, so the order of keys and
    // sections is not checked.
    w.show();
    w.close();
    const std::string ini = rig.SettingsText();
    // Stored values come back unchanged except for a few. The clamped DRDY value, the filtered log
    // name and the malformed time (written as 0:10:00) are replaced, and the password key holds
    // the cue word instead of the secret. The foreign [Other] key survives the rewrite.
    const char* const written[] = {
        "X=40", "Width=760", "PageIndex=4", "BUSY Timeout=20", "DRQ Timeout=25", "DRDY Timeout=10",
        "All Sound=0", "RefreshLBA=1", "LogFileName=mylog.txt", "Timer=1", "Jmp Interval=100",
        "Time of RND=0:10:00", "AltStat=0", "TermoCtrl=0", "Channel=2", "CustomBase=53248", "CustomAlt=55298",
        "Timeout=250", "Password=password", "Keep=me",
    };
    for (const char* line : written) EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    EXPECT_EQ(ini.find("secret"), std::string::npos);
}

// Closing while a DriveCommand holds the channel is deferred: the window stays visible and writes
// no settings. When the command object leaves its scope, the close completes with no further call.
TEST(WindowClose, WaitsForARunningDriveCommand) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    TFm& w = *rig.window;
    w.show();
    {
        DriveCommand running(w.Services().channel);
        w.close();
        EXPECT_TRUE(w.isVisible());  // deferred
        EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "kvl32.ini"));
    }
    // The close asked for during the command follows its end by itself.
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "kvl32.ini"));
}

// A stored place no screen has: the window opens on the screen, no larger than it (a width of
// 2^31 - 1 asked for a back buffer of tens of gigabytes, a place there overflowed a rectangle).
TEST(WindowSettings, StoredPlaceFitsTheScreen) {
    // Three stored places are tried: every field at the int maximum, the minimum with zero and
    // negative sizes, and an X far off to the right. Each must end up inside the primary screen's
    // available area and no larger than it.
    for (const char* position : {"X=2147483647\nY=2147483647\nHeight=2147483647\nWidth=2147483647\n",
                                 "X=-2147483648\nY=-2147483648\nHeight=0\nWidth=-5\n",
                                 "X=100000\nY=40\nHeight=300\nWidth=400\n"}) {
        WindowRig rig;
        rig.WriteSettings(std::string("[Position]\n") + position);
        ASSERT_TRUE(rig.Start().ok) << position;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect placed = rig.window->geometry();
        EXPECT_LE(placed.width(), screen.width()) << position;
        EXPECT_LE(placed.height(), screen.height()) << position;
        EXPECT_TRUE(screen.intersects(placed)) << position;
        rig.window->show();
        // One short wait lets the shown window run its pending events before it is closed.
        QTest::qWait(1);
        rig.window->close();
    }
}

// A size saved at a large scale factor (500x300 of a 1000x600 screen) opens no smaller than the
// form at the next normal start.
TEST(WindowSettings, AStoredSizeSmallerThanTheFormOpensTheForm) {
    // A stored 500x300 is smaller than the form, so the window grows to at least the central
    // widget's size hint in both directions.
    WindowRig rig;
    rig.WriteSettings("[Position]\nX=40\nY=30\nHeight=300\nWidth=500\n");
    ASSERT_TRUE(rig.Start().ok);
    const QSize form = rig.window->centralWidget()->sizeHint();
    EXPECT_GE(rig.window->width(), form.width());
    EXPECT_GE(rig.window->height(), form.height());
}

// NonDestr=1 disables the destructive items; the stored seek Method=3 names such an item, and the
// group ends up at item 0.
TEST(WindowSettings, NonDestructiveModeKeepsDestructiveChoicesOut) {
    WindowRig rig;
    rig.WriteSettings("[Setup]\nNonDestr=1\n[Seek]\nMethod=3\n");
    ASSERT_TRUE(rig.Start().ok);
    auto* seek = rig.C<ui::RadioGroup>("SeekModeGrp");
    EXPECT_EQ(seek->ItemIndex(), 0);
    EXPECT_FALSE(seek->Item(3)->isEnabled());
    EXPECT_FALSE(rig.C<QPushButton>("PwdEraseBtn")->isEnabled());
    EXPECT_FALSE(rig.C<ui::RadioGroup>("ScanRWGrp")->Item(2)->isEnabled());
    EXPECT_FALSE(rig.C<ui::RadioGroup>("ScRemapGroup")->Item(2)->isEnabled());

    // Switching it off gives the items back; switching it on with "write" chosen moves to "verify".
    rig.C<QCheckBox>("NonDestrChk")->setChecked(false);
    auto* rw = rig.C<ui::RadioGroup>("ScanRWGrp");
    EXPECT_TRUE(rw->Item(2)->isEnabled());
    rw->SetItemIndex(2);
    rig.C<QCheckBox>("NonDestrChk")->setChecked(true);
    EXPECT_EQ(rw->ItemIndex(), 0);
}

TEST(WindowLog, ErrorRowsDrawTheirMessageRed) {
    WindowRig rig;
    TFm& w = *rig.window;
    for (int kind = 0; kind <= 4; ++kind) rig.shell->log.AddLogLine("kind " + std::to_string(kind), false, kind);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Ink(w, row, 1), QColor(Qt::black)) << row;
        EXPECT_EQ(Ink(w, row, 3), row == 4 ? QColor(Qt::red) : QColor(Qt::black)) << row;
        EXPECT_EQ(Cell(w, row, 2), row == 4 ? QStringLiteral("4") : QStringLiteral(" "));
    }
    EXPECT_TRUE(w.LogView()->isColumnHidden(0));
    EXPECT_TRUE(w.LogView()->isColumnHidden(2));
    // A replaced row keeps its place and takes the new kind.
    rig.shell->log.AddLogLine("replaced", true, 1);
    // The replacing call, with true as its second argument, overwrote row 4 in place. The count
    // stays 5, and kind 1 turns that message back to black.
    EXPECT_EQ(w.LogView()->model()->rowCount(), 5);
    EXPECT_EQ(Ink(w, 4, 3), QColor(Qt::black));
}

// C1 clears the log down to one empty row. MenuItem16 then selects both rows, and MenuItem17
// copies them, the empty row as an empty line before the time-prefixed message.
TEST(WindowLog, MenuCommands) {
    WindowRig rig;
    TFm& w = *rig.window;
    rig.shell->log.AddLogLine("first", false, 1);
    rig.C<QAction>("C1")->trigger();  // Clear Log leaves one empty row
    EXPECT_EQ(w.LogView()->model()->rowCount(), 1);
    rig.shell->log.AddLogLine("second", false, 4);
    rig.C<QAction>("MenuItem16")->trigger();  // Select ALL strings
    EXPECT_EQ(w.LogView()->selectionModel()->selectedRows().size(), 2);
    rig.C<QAction>("MenuItem17")->trigger();  // Copy selected text keeps the empty row
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\n10:20:30 : second\n"));

    const std::filesystem::path saved = rig.dir.path() / "klog.txt";
    // SaveLog writes a header with the fixed clock's date, then one "time : message" line for each
    // row that is not empty.
    ASSERT_TRUE(w.SaveLog(QString::fromStdString(saved.string())));
    std::ifstream in(saved);
    std::string header, line, rest;
    std::getline(in, header);
    std::getline(in, line);
    EXPECT_EQ(header, "Korvelin 4.0 log file. 12.12.2026");
    EXPECT_EQ(line, "10:20:30 : second");  // the empty row is skipped
    EXPECT_FALSE(std::getline(in, rest));
}

// All 100000 rows reach the model; the last, i = 99999, has kind 99999 % 5 = 4 and so is drawn
// red.
TEST(WindowLog, HundredThousandRows) {
    WindowRig rig;
    for (int i = 0; i < 100000; ++i) rig.shell->log.AddLogLine("row " + std::to_string(i), false, i % 5);
    QAbstractItemModel* m = rig.window->LogView()->model();
    EXPECT_EQ(m->rowCount(), 100000);
    EXPECT_EQ(Cell(*rig.window, 99999, 3), QStringLiteral("row 99999"));
    EXPECT_EQ(Ink(*rig.window, 99999, 3), QColor(Qt::red));
}

// Clicking SndChk off also unchecks AltSndChk and clears the shell's allSound, and it disables
// BellChk while leaving it checked. Clicking AltSndChk back on checks SndChk again and restores
// the rest.
TEST(WindowSound, SwitchesAreCoupled) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    auto* all = rig.C<QCheckBox>("SndChk");
    auto* side = rig.C<QCheckBox>("AltSndChk");
    auto* bell = rig.C<QCheckBox>("BellChk");
    all->click();
    EXPECT_FALSE(side->isChecked());
    EXPECT_FALSE(bell->isEnabled());
    EXPECT_TRUE(bell->isChecked());
    EXPECT_FALSE(rig.shell->sound.allSound);
    side->click();
    EXPECT_TRUE(all->isChecked());
    EXPECT_TRUE(bell->isEnabled());
    EXPECT_TRUE(rig.shell->sound.allSound);
}

TEST(WindowChannel, ControlsFollowTheCoreAndLockWhileAWorkerLives) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    // biglbaChk switches the core to Lba48 and gives the block-size box seven entries with 256
    // selected.
    rig.C<QCheckBox>("biglbaChk")->click();
    auto* sizes = rig.C<QComboBox>("ScBlockSizeBox");
    EXPECT_EQ(sizes->count(), 7);
    EXPECT_EQ(sizes->currentText(), QStringLiteral("256"));
    EXPECT_TRUE(rig.ata.ch.Lba48);

    // While a worker is alive all six channel controls are disabled. Afterwards only four are
    // checked, because on the Secondary channel the two port fields stay disabled anyway, as the
    // start-up test shows.
    rig.window->SetWorkerAlive(true);
    for (const char* name : {"PortBox", "BasePortEdit", "AltPortEdit", "slavechk", "aschk", "biglbaChk"})
        EXPECT_FALSE(rig.C<QWidget>(name)->isEnabled()) << name;
    rig.window->SetWorkerAlive(false);
    for (const char* name : {"PortBox", "slavechk", "aschk", "biglbaChk"})
        EXPECT_TRUE(rig.C<QWidget>(name)->isEnabled()) << name;

    // The custom item through the list, then a typed base port.
    auto* box = rig.C<QComboBox>("PortBox");
    // setCurrentIndex does not emit activated, the signal the window reacts to for a user's
    // choice, so it is emitted here by hand; the same holds for editingFinished after the typed
    // base.
    box->setCurrentIndex(2);
    emit box->activated(2);
    auto* base = rig.C<QLineEdit>("BasePortEdit");
    ASSERT_TRUE(base->isEnabled());
    base->selectAll();
    QTest::keyClicks(base, QStringLiteral("D000"));
    emit base->editingFinished();
    // The typed D000 is taken as hexadecimal, giving base port 0xD000.
    EXPECT_EQ(rig.ata.ch.BasePort, 0xD000);
    // A typed 170 moves the list to "Secondary"; the custom base still takes it first.
    base->selectAll();
    QTest::keyClicks(base, QStringLiteral("170"));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(rig.shell->channel.Controls().CustomBase, 0x170);
}

// RefreshIndicators is called by hand here. The first call shows the status 51 and sets the fills
// of ErrLed and DRDYLed, but the error register row lags one call behind. Only the second call
// shows 04 and colours ABRTLabel and UNCLabel.
TEST(WindowIndicators, RepaintChangedRegisters) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    rig.io.Set(0x376, 0x51);
    rig.io.Set(0x171, 0x04);
    rig.window->RefreshIndicators();
    EXPECT_EQ(rig.C<QLabel>("StRegL")->text(), QStringLiteral("51"));
    EXPECT_EQ(rig.C<ui::Lamp>("ErrLed")->Fill(), 0xFF0000u);
    EXPECT_EQ(rig.C<ui::Lamp>("DRDYLed")->Fill(), 0x0000FFu);
    EXPECT_EQ(rig.C<QLabel>("ErRegL")->text(), QStringLiteral("00"));  // the error row follows a tick later
    rig.window->RefreshIndicators();
    EXPECT_EQ(rig.C<QLabel>("ErRegL")->text(), QStringLiteral("04"));
    EXPECT_EQ(rig.C<QLabel>("ABRTLabel")->property("textColor").toUInt(), 0xFF0000u);
    EXPECT_EQ(rig.C<QLabel>("UNCLabel")->property("textColor").toUInt(), 0x808080u);
}

TEST(WindowBreak, EscapeIsBreakAll) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    TFm& w = *rig.window;
    w.show();
    QApplication::setActiveWindow(&w);
    // Escape reaches the window only once it is the active window, so the test waits for that
    // before the first key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Clearing the flag stands for an operation under way; Escape sets it, logs a red interrupt
    // row and sets the break lamp's fill, and a second Escape while the flag is still set adds no
    // row.
    rig.ata.brk.BreakRequested = false;  // an operation is under way
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(rig.ata.brk.BreakRequested);
    const int last = w.LogView()->model()->rowCount() - 1;
    EXPECT_EQ(Cell(w, last, 3), QStringLiteral("Command interrupted by user!"));
    EXPECT_EQ(Ink(w, last, 3), QColor(Qt::red));
    EXPECT_EQ(rig.C<ui::Lamp>("BreakLed")->Fill(), 0x008000u);
    QTest::keyClick(&w, Qt::Key_Escape);  // already broken: nothing more
    EXPECT_EQ(w.LogView()->model()->rowCount() - 1, last);
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

// The default run: the window on the virtual machine with the default profile.
TEST(WindowOnVirtualMachine, StartsAndShowsAReadyDrive) {
    // Builds the rig's pieces by hand rather than through WindowRig, with a FixedTimeSource left
    // at its default and the machine passed as the speaker ports.
    App();
    TempDir dir;
    VirtualClock clock(2993.12);
    std::string error;
    std::unique_ptr<VirtualMachine> vm = MakeVirtualMachine("", clock, 0x170, 0x376, error);
    ASSERT_TRUE(vm) << error;
    AtaContext ata;
    ata.io = vm.get();
    ata.clock = &clock;
    FixedTimeSource time;
    Shell shell(ata, time);
    TFm window(shell);
    StartupOptions o;
    o.programDir = dir.path();
    o.kernelRelease = "6.1.0";
    o.measureCpuMHz = [] { return 2993.12; };
    o.speakerPorts = vm.get();
    ASSERT_TRUE(window.Startup(o).ok);
    window.RefreshIndicators();
    // After start-up the idle drive reads status 50: DRDYLed gets its fill and BsyLed stays at 0.
    EXPECT_EQ(window.C<QLabel>("StRegL")->text(), QStringLiteral("50"));
    EXPECT_EQ(window.C<ui::Lamp>("DRDYLed")->Fill(), 0x0000FFu);
    EXPECT_EQ(window.C<ui::Lamp>("BsyLed")->Fill(), 0x000000u);
    // The machine's adaptor powers the drive: the Power button reads "on" (yellow).
    EXPECT_TRUE(window.Scan().Session().adaptor.on);
    EXPECT_TRUE(window.C<QPushButton>("PowerBtn")->styleSheet().contains(QStringLiteral("color:#FFFF00")));
    // The bell goes to the machine's speaker.
    shell.speaker.RingBell();
    // RingBell sends its tones to the machine given as speakerPorts, and one bell produces five of
    // them.
    EXPECT_EQ(vm->Tones().size(), 5u);
}

}  // namespace
}  // namespace kvl::test
