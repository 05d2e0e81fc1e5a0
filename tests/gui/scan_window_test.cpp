// The surface scan run from the window on the virtual machine: the Tests page's controls, the
// read-outs and the block map, the write warning, Pause and Break All, and the log adapter that
// keeps a worker's lines in order with the window's own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "app/block_map_view.h"
#include "app/scan_binding.h"
#include "app/window_event_log.h"
#include "scan/scan_stats.h"
#include "channel/channel_owner.h"
#include "hung_drive.h"
#include "scan/scan_worker.h"
#include "sim/sim_profiles.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// The failing drive of the virtual machine (unreadable sectors at 1000000..1000007), with the
// window on the Tests page.
const VirtualDrive kFailingDrive{"failing", 2};

// The range 999424..1001472 is 2048 sectors in eight blocks, so each block holds 256 sectors; the
// third block (index 2) spans 999936..1000191 and holds the unreadable sectors 1000000..1000007.
// The seven readable blocks land in the six time classes, which is why the classes add up to 7 and
// the error label reads 1.
TEST(ScanWindow, VerifyScanShowsCountersResultsAndMap) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    // MeetTheDrive fills the end box from the drive's passport, so this box needs no Range call to
    // be filled.
    EXPECT_EQ(w.C<QLineEdit>("EndLbaEdit")->text(), QStringLiteral("156301488"));  // the passport's size
    EXPECT_TRUE(w.C<QWidget>("MaxLbaButton")->isEnabled());
    // Eight blocks; the third holds the unreadable sectors.
    w.Range("999424", "1001472");
    w.Click("ScanStartBtn");
    // While the worker runs, the start button acts as Stop and the block size is locked; both come
    // back once Finish has pumped the scan to its end.
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(w.C<QWidget>("ScBlockSizeBox")->isEnabled());
    ASSERT_TRUE(w.Finish());

    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
    EXPECT_TRUE(w.C<QWidget>("ScBlockSizeBox")->isEnabled());
    // The six class labels are checked against the session's own counters, not fixed numbers, so
    // the test holds however the blocks' times fall among the classes.
    const ScanCounters& k = w.Session().state.Counters;
    int classes = 0;
    const char* labels[] = {"Tim1Lab", "Tim2Lab", "Tim3Lab", "Tim4Lab", "Tim5Lab", "Tim6Lab"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.C<QLabel>(labels[i])->text(), QString::number(k.ClassCount[i])) << labels[i];
        classes += static_cast<int>(k.ClassCount[i]);
    }
    EXPECT_EQ(classes, 7);
    EXPECT_EQ(w.C<QLabel>("ErLab")->text(), QStringLiteral("1"));
    // The results line is searched for only from the start line's index onward, which proves it
    // was written after the start line.
    const size_t start = w.IndexOf("Starting surface scan, LBA=999424..1001472, sequential access, timeout 10000ms");
    ASSERT_NE(start, std::string::npos) << ::testing::PrintToString(w.Lines());
    EXPECT_NE(w.IndexOf(ResultsLine(k), start), std::string::npos);

    const BlockMap& map = w.Session().map;
    ASSERT_EQ(map.Size(), 8u);
    // Eight cells fit in one row of the grid.
    EXPECT_EQ(w.Grid()->Rows(), 1u);
    for (int i = 0; i < 8; ++i) {
        const char cell = map.At(static_cast<uint64_t>(i));
        // Cells '1' to '6' are time classes; the bad block's cell must be some other mark, and
        // every cell's colour must match LookOfMapCell for its mark.
        if (i == 2) EXPECT_TRUE(cell < '1' || cell > '6') << "cell " << i << " " << cell;
        else EXPECT_TRUE(cell >= '1' && cell <= '6') << "cell " << i << " " << cell;
        EXPECT_EQ(w.CellColour(i), QColor::fromRgb(LookOfMapCell(cell).fill)) << "cell " << i;
    }
    // A cell index past the map's size is painted white.
    EXPECT_EQ(w.CellColour(8), QColor(Qt::white));  // beyond the map

    // "Click -> Start time": "Start:" first, then the time of day the scan started.
    auto* timeLed = w.C<QLabel>("ScTimeLed");
    // The click first shows "Start:", and the start time of day appears later; QTRY_COMPARE polls
    // for up to 5 s until the label shows it.
    QTest::mouseClick(timeLed, Qt::LeftButton);
    EXPECT_EQ(timeLed->text(), QStringLiteral("Start:"));
    ASSERT_FALSE(w.Session().startTimeText.empty());
    QTRY_COMPARE_WITH_TIMEOUT(timeLed->text(), QString::fromStdString(w.Session().startTimeText), 5000);
}

// Answers the next modal message box with `answer`, keeping its texts.
struct BoxAnswer {
    // Clicking a start button that asks a question opens a modal box with its own event loop, and
    // Click does not return until the box closes. This timer fires every 5 ms inside that loop and
    // answers the box from there.
    explicit BoxAnswer(QMessageBox::StandardButton answer) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // The timer stops at the first box, so each BoxAnswer answers one box only; ticks
            // before the box opens do nothing.
            timer.stop();
            asked = true;
            text = box->text();
            range = box->informativeText();
            box->button(answer)->click();
        });
        timer.start();
    }
    QTimer timer;
    bool asked = false;
    QString text, range;
};

// Item 2 of ScanRWGrp is the write operation. It turns the probe box off, turns EnLwChk on and
// locks the remap group, and the start must ask before it writes.
TEST(ScanWindow, WriteScanAsksAndNoRefuses) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("1000", "3000");
    w.C<ui::RadioGroup>("ScanRWGrp")->Item(2)->click();
    EXPECT_FALSE(w.C<QWidget>("ScDftChk")->isEnabled());
    EXPECT_TRUE(w.C<QWidget>("EnLwChk")->isEnabled());
    EXPECT_FALSE(w.C<QWidget>("ScRemapGroup")->isEnabled());
    // The refusal must also reset the end action to index 0, so it is set to the loop test first
    // to see that change.
    w.C<QComboBox>("EndScanVarBox")->setCurrentIndex(2);  // "Loop test": a refusal puts it back
    // Only rows added after this count are checked, so lines from MeetTheDrive and Range do not
    // matter.
    const size_t rows = w.shell->log.RowCount();
    {
        // The No answer lives in its own block, so its timer is gone before the Yes answer below
        // starts polling.
        BoxAnswer no(QMessageBox::No);
        w.Click("ScanStartBtn");
        EXPECT_TRUE(no.asked);
        EXPECT_EQ(no.text, QStringLiteral("User data will be lost!"));
        // The box names the end as 2999 while the log line names 3000: the box gives the last
        // sector written, the log the range bound.
        EXPECT_EQ(no.range, QStringLiteral("Sectors 1000..2999 will be overwritten."));
    }
    EXPECT_FALSE(w.UnderWay());
    EXPECT_EQ(w.Session().map.Size(), 0u);
    EXPECT_EQ(w.C<QComboBox>("EndScanVarBox")->currentIndex(), 0);
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
    // rfind(text, 0) finds text only at position 0, so npos here means no new row starts with
    // "Starting surface scan".
    for (size_t i = rows; i < w.shell->log.RowCount(); ++i)
        EXPECT_EQ(w.shell->log.Row(i).text.rfind("Starting surface scan", 0), std::string::npos);

    // Yes writes the confirmed range.
    BoxAnswer yes(QMessageBox::Yes);
    w.Click("ScanStartBtn");
    EXPECT_TRUE(yes.asked);
    ASSERT_TRUE(w.Finish());
    // 2000 sectors in 256-sector blocks make seven full blocks and one partial block, so eight
    // cells.
    EXPECT_EQ(w.Session().map.Size(), 8u);
    EXPECT_NE(w.IndexOf("Starting ERASING, LBA=1000..3000, sequential access, timeout 10000ms"), std::string::npos)
        << ::testing::PrintToString(w.Lines());
}

// Remap writes the unreadable sectors it finds: the start asks first, naming the range.
TEST(ScanWindow, RemapAsksNamingTheRange) {
    // The prompt gives 999000..1000999 for the range 999000..1001000, and the unreadable sector
    // 1000000 lies inside it, so the Yes run logs a remap of that sector.
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("999000", "1001000");
    w.C<ui::RadioGroup>("ScRemapGroup")->Item(1)->click();
    const size_t rows = w.shell->log.RowCount();
    {
        BoxAnswer no(QMessageBox::No);
        w.Click("ScanStartBtn");
        EXPECT_TRUE(no.asked);
        EXPECT_EQ(no.text, QStringLiteral("Bad sectors will be remapped!"));
        EXPECT_EQ(no.range, QStringLiteral("Every sector of LBA 999000..1000999 that cannot be read is written again "
                                           "so that the drive remaps it; its data is lost."));
    }
    EXPECT_FALSE(w.UnderWay());
    for (size_t i = rows; i < w.shell->log.RowCount(); ++i)
        EXPECT_EQ(w.shell->log.Row(i).text.rfind("Starting surface scan", 0), std::string::npos);

    BoxAnswer yes(QMessageBox::Yes);
    w.Click("ScanStartBtn");
    EXPECT_TRUE(yes.asked);
    ASSERT_TRUE(w.Finish());
    EXPECT_TRUE(w.Logged("LBA 1000000 try REMAP... complete")) << ::testing::PrintToString(w.Lines());
}

// Loop test: SetLoopPassLimit(2) stops the loop after two passes. The scan must have started the
// second pass itself from the pump, so two start lines must appear and a results line must come
// last.
TEST(ScanWindow, LoopTestStartsItsNextPassFromThePump) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("0", "2048");
    w.C<QComboBox>("EndScanVarBox")->setCurrentIndex(2);  // "Loop test"
    w.Session().SetLoopPassLimit(2);
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    size_t starts = 0;
    for (const std::string& line : w.Lines())
        if (line.rfind("Starting surface scan, LBA=0..2048", 0) == 0) ++starts;
    EXPECT_EQ(starts, 2u) << ::testing::PrintToString(w.Lines());
    EXPECT_NE(w.Lines().back().find("Scan results"), std::string::npos) << w.Lines().back();
    // Each pass starts a new map: 2048 sectors give 8 cells, not the 16 that two passes would give
    // if the cells were added together.
    EXPECT_EQ(w.Session().map.Size(), 8u);  // the second pass's map
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
}

// End action 3 switches the adaptor off once the scan ends; the power button's colour moves from
// yellow to red with it.
TEST(ScanWindow, PowerOffAtTheEndShowsTheAdaptorOff) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    ASSERT_TRUE(w.Session().adaptor.on);
    EXPECT_TRUE(w.C<QPushButton>("PowerBtn")->styleSheet().contains(QStringLiteral("color:#FFFF00")));
    w.MeetTheDrive();
    w.Range("0", "2048");
    w.C<QComboBox>("EndScanVarBox")->setCurrentIndex(3);  // "Power off"
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    EXPECT_NE(w.IndexOf("Adaptor Power OFF"), std::string::npos) << ::testing::PrintToString(w.Lines());
    EXPECT_FALSE(w.Session().adaptor.on);
    EXPECT_TRUE(w.C<QPushButton>("PowerBtn")->styleSheet().contains(QStringLiteral("color:#FF0000")));
}

// Each row maps a remap item to the time-out its handler sets. The item index also equals the
// session's Action value, so the cast comparison checks both at once.
TEST(ScanWindow, OptionHandlersShowTheirConsequences) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    auto* remap = w.C<ui::RadioGroup>("ScRemapGroup");
    auto* timeout = w.C<QSpinBox>("ScanTimeEdit");
    const struct { const char* name; int item; int timeoutMs; } rows[] = {
        {"Remap", 1, 1000}, {"Erase", 2, 200}, {"Ignore", 0, 10000}};
    for (const auto& r : rows) {
        remap->Item(r.item)->click();
        EXPECT_EQ(timeout->value(), r.timeoutMs) << r.name;
        EXPECT_EQ(w.Session().options.TimeoutMs, static_cast<uint32_t>(r.timeoutMs)) << r.name;
        EXPECT_EQ(static_cast<int>(w.Session().options.Action), r.item) << r.name;
    }
    // The probe box (Defectoscop) sets a 250 ms time-out and locks the remap group; clicking it
    // again unlocks the group.
    w.C<QCheckBox>("ScDftChk")->click();
    EXPECT_EQ(timeout->value(), 250);
    EXPECT_FALSE(remap->isEnabled());
    w.C<QCheckBox>("ScDftChk")->click();
    EXPECT_TRUE(remap->isEnabled());
    // A direction picture: the core's bitmaps, one of them on.
    auto* rev = w.C<ui::DirectionImage>("ImgREV");
    // Pressing the REV picture selects direction 1 in the session and turns FWD off; the pictures
    // work like radio buttons.
    rev->onMouseDown();
    EXPECT_TRUE(rev->IsOn());
    EXPECT_FALSE(w.C<ui::DirectionImage>("ImgFWD")->IsOn());
    EXPECT_EQ(rev->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(w.Session().controls.direction.load(), 1);
    w.C<ui::DirectionImage>("ImgRND")->onMouseDown();
    // The window is never shown here, so visibility is checked with isVisibleTo on the window.
    // Random order shows the track bar in place of the percent read-out.
    EXPECT_TRUE(w.C<QWidget>("TrackBar")->isVisibleTo(w.window.get()));
    EXPECT_FALSE(w.C<QWidget>("ScanPercentLed")->isVisibleTo(w.window.get()));
    // Setup's switches reach the options.
    w.C<QCheckBox>("SwapUpDnkeysChk")->setChecked(true);
    w.C<QCheckBox>("ResBetwLoopScanChk")->setChecked(false);
    EXPECT_TRUE(w.Session().options.SwapUpDownKeys);
    EXPECT_FALSE(w.Session().options.ResetBetweenLoopPasses);
    w.C<QCheckBox>("ErLogBx50")->setChecked(true);
    EXPECT_TRUE(w.Session().controls.LogBoxes().Ms50);
}

// A handler that changes another control runs that control's handler, as a click would: the
// probe's and the action's time-outs do not outlive them.
TEST(ScanWindow, OperationChangesRunTheProbeAndActionHandlers) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    auto* timeout = w.C<QSpinBox>("ScanTimeEdit");
    auto* op = w.C<ui::RadioGroup>("ScanRWGrp");
    auto* remap = w.C<ui::RadioGroup>("ScRemapGroup");
    auto* probe = w.C<QCheckBox>("ScDftChk");

    // Turning the probe on first shows that leaving the verify operation clears the probe and its
    // 250 ms, both in the box and in the session's options.
    probe->click();  // Defectoscop: 250 ms
    op->Item(1)->click();  // read
    EXPECT_FALSE(probe->isChecked());
    EXPECT_FALSE(probe->isEnabled());
    EXPECT_TRUE(remap->isEnabled());
    EXPECT_EQ(timeout->value(), 10000);
    EXPECT_EQ(w.Session().options.TimeoutMs, 10000u);

    // Remap is allowed only with verify: switching to write resets the remap item to 0, locks the
    // group and drops its 1000 ms.
    op->Item(0)->click();
    remap->Item(1)->click();  // Remap: 1000 ms
    op->Item(2)->click();     // write
    EXPECT_EQ(remap->ItemIndex(), 0);
    EXPECT_FALSE(remap->isEnabled());
    EXPECT_EQ(timeout->value(), 10000);
    EXPECT_EQ(w.Session().options.TimeoutMs, 10000u);

    // The start line prints the time-out in force.
    op->Item(0)->click();
    probe->click();
    op->Item(1)->click();
    w.MeetTheDrive();
    w.Range("0", "2048");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.Finish());
    EXPECT_NE(w.IndexOf("Starting PIO-Reading, LBA=0..2048, sequential access, timeout 10000ms"), std::string::npos)
        << ::testing::PrintToString(w.Lines());
}

// The box starts checked from the settings. A click unchecks it, and a programmatic setChecked
// must reach the options too, since stored settings arrive that way.
TEST(ScanWindow, AutoRepeatBoxEnablesTheRepeatInterval) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    auto* autoRepeat = w.C<QCheckBox>("AutoRepQnChk");
    auto* interval = w.C<QWidget>("QnRepTimeBox");
    ASSERT_TRUE(autoRepeat->isChecked());
    EXPECT_TRUE(interval->isEnabled());
    autoRepeat->click();
    EXPECT_FALSE(interval->isEnabled());
    EXPECT_FALSE(w.Session().options.AutoRepeatJumps);
    autoRepeat->setChecked(true);  // as a stored setting arrives
    EXPECT_TRUE(interval->isEnabled());
    EXPECT_TRUE(w.Session().options.AutoRepeatJumps);
}

// " sensing" and the speeds after it are drawn in RGB 56, 199, 92.
TEST(ScanWindow, SensingIsDrawnInItsOwnGreen) {
    // The whole drive is the range, so the scan is still in its first block when the label is
    // read; Break All then ends it.
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("0", "156301488");
    w.Click("ScanStartBtn");
    auto* led = w.C<QLabel>("SpeedLed");
    EXPECT_EQ(led->text(), QStringLiteral(" sensing"));
    const QImage image = led->grab().toImage();
    int sensing = 0, lime = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops alpha, so the pixel compares as plain RGB; 0x38C75C is 56, 199, 92,
            // and pure green 0x00FF00 must not appear.
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            sensing += p == 0x38C75C;
            lime += p == 0x00FF00;
        }
    }
    EXPECT_GT(sensing, 0);
    EXPECT_EQ(lime, 0);
    w.Click("BreakBtn");
    ASSERT_TRUE(w.Finish());
}

TEST(ScanWindow, EightDistinctDirectionPictures) {
    // App() makes the application object exist before any pixmap is built.
    App();
    std::vector<QImage> seen;
    // Four directions, each on and off, give eight pictures; each is compared with all those made
    // before it, so any two equal ones fail.
    for (int d = 0; d < 4; ++d) {
        for (bool on : {true, false}) {
            const ui::DirectionImage picture(d, on, nullptr);
            const QImage image = picture.pixmap().toImage();
            EXPECT_EQ(image.size(), QSize(32, 32));
            for (const QImage& other : seen) EXPECT_NE(image, other);
            seen.push_back(image);
        }
    }
}

TEST(ScanWindow, PauseThenBreakAll) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    // The test first waits for 10 cells so the worker has real progress before the pause.
    w.Range("0", "156301488");  // the whole drive: it cannot end before the pause
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(10));
    w.Click("PauseBtn");
    EXPECT_EQ(w.C<QPushButton>("PauseBtn")->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(w.C<QTimer>("AniTimer")->isActive());
    // While paused, AniTimer flashes the pause lamp; the wait passes once the lamp shows blue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.C<ui::Lamp>("PauseLed")->Fill() == 0x0000FFu; }, 5000));  // a flash
    EXPECT_TRUE(w.C<QWidget>("Grid")->isEnabled());
    // A paused worker parks at its gate: the map stops growing.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!w.Session().coord.scanGate.Parked() && std::chrono::steady_clock::now() < settle) std::this_thread::yield();
    ASSERT_TRUE(w.Session().coord.scanGate.Parked());
    // One pump first drains cells the worker produced before it parked; after that 20 more pumps
    // must not grow the map.
    w.Scan().Pump();
    const uint64_t cells = w.Session().map.Size();
    for (int i = 0; i < 20; ++i) w.Scan().Pump();
    EXPECT_EQ(w.Session().map.Size(), cells);

    w.Click("BreakBtn");
    // After the break the lamps, buttons and timer go back to idle: pause lamp grey, break lamp
    // green.
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(w.C<QPushButton>("PauseBtn")->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(w.C<QTimer>("AniTimer")->isActive());
    EXPECT_EQ(w.C<ui::Lamp>("PauseLed")->Fill(), 0xB4B4B4u);
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
    EXPECT_EQ(w.C<ui::Lamp>("BreakLed")->Fill(), 0x008000u);
    EXPECT_FALSE(w.Session().WorkerRunning());
    // The break's line, then the worker's results line after it.
    const size_t paused = w.IndexOf("Surface scan paused");
    ASSERT_NE(paused, std::string::npos);
    const size_t broken = w.IndexOf("Command interrupted by user!", paused);
    ASSERT_NE(broken, std::string::npos);
    EXPECT_NE(w.IndexOf(ResultsLine(w.Session().state.Counters), broken), std::string::npos)
        << ::testing::PrintToString(w.Lines());
}

TEST(ScanWindow, JumpPadMovesTheScan) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    // With auto-repeat off, a key makes one jump, on its release.
    w.C<QCheckBox>("AutoRepQnChk")->setChecked(false);  // one jump per key release
    w.Range("0", "156301488");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(4));
    // Key 8 of the pad jumps forward. The jump shows in the map as a '>' cell among those produced
    // after it.
    auto* right = w.C<ui::JumpPad>("Qn")->Key(8);
    emit right->pressed();
    emit right->released();
    ASSERT_TRUE(w.WaitForCells(w.Session().map.Size() + 4));
    std::string cells;
    w.Session().map.Copy(0, w.Session().map.Size(), cells);
    EXPECT_NE(cells.find('>'), std::string::npos) << cells;
    // The arrow keys on the focused pad jump too.
    const uint64_t before = w.Session().map.Size();
    QTest::keyPress(w.C<QWidget>("Qn"), Qt::Key_Left);
    QTest::keyRelease(w.C<QWidget>("Qn"), Qt::Key_Left);
    ASSERT_TRUE(w.WaitForCells(w.Session().map.Size() + 4));
    cells.clear();
    // Only the cells added since the left-arrow key are copied, so the '<' found must come from
    // that jump.
    w.Session().map.Copy(before, w.Session().map.Size() - before, cells);
    EXPECT_NE(cells.find('<'), std::string::npos) << cells;
    // With auto-repeat the key held down repeats on the pad's timer.
    w.C<QCheckBox>("AutoRepQnChk")->setChecked(true);
    w.C<QSpinBox>("QnRepTimeBox")->setValue(100);
    emit right->pressed();
    EXPECT_TRUE(w.C<QTimer>("BtnTimer")->isActive());
    EXPECT_EQ(w.C<QTimer>("BtnTimer")->interval(), 100);
    emit right->released();
    EXPECT_FALSE(w.C<QTimer>("BtnTimer")->isActive());
    w.Click("BreakBtn");
    ASSERT_TRUE(w.Finish());
}

TEST(ScanWindow, EscapeBreaksARunningScan) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    // The Escape key reaches the window only when the window is shown and active, so the test
    // waits for that before starting.
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.MeetTheDrive();
    const size_t rows = w.shell->log.RowCount();
    w.Range("0", "156301488");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(4));
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(w.Finish());
    // The bound stays below the cell count of a full pass over the whole drive, so a scan that ran
    // to its end would fail here.
    EXPECT_LT(w.Session().map.Size(), 610552u);  // broken, not finished
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
    EXPECT_NE(w.IndexOf("Command interrupted by user!", rows), std::string::npos) << ::testing::PrintToString(w.Lines());
}

TEST(ScanWindow, CloseBreaksTheScanAndWaitsForItsWorker) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    w.Range("0", "156301488");
    w.Click("ScanStartBtn");
    ASSERT_TRUE(w.WaitForCells(4));
    // close() must break the scan and join its worker before it returns: no Finish or pump is
    // called before the checks.
    w.window->close();
    EXPECT_FALSE(w.Session().WorkerRunning());
    EXPECT_FALSE(w.Session().coord.flags.ScanActive);
}

// Passport while the scan's block keeps the drive busy: the press does not wait for the worker's
// drive, the window processes its events meanwhile, and Break All clicked then reaches the scan,
// which still writes its results.
TEST(ScanWindow, PassportDuringAHangingBlockKeepsTheWindowLive) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    // HungDrive stands between the window and the virtual drive. With hung set, the worker's block
    // stays busy; the 700000 ms time-out keeps the block from ending on its own.
    HungDrive hung(*w.vm);
    w.ata.io = &hung;
    w.C<QSpinBox>("ScanTimeEdit")->setValue(700000);
    w.Range("0", "1000000");
    hung.hung = true;  // for the worker: the window's own reads see the drive as it is
    w.Click("ScanStartBtn");
    // The passport is pressed only after the worker is stuck polling the drive, so the press meets
    // the busy drive.
    hung.WaitForWorkerPolling();
    bool eventsProcessed = false;
    // A zero single-shot timer runs only if the window processes events while the passport runs;
    // it then presses Break All from there.
    QTimer::singleShot(0, w.window.get(), [&] {
        eventsProcessed = true;
        w.Click("BreakBtn");
    });
    {
        // If the passport blocks, after 30 s the watchdog releases the hang so the test can end,
        // and Fired reports that it did.
        Watchdog dog(std::chrono::seconds(30), [&] { hung.hung = false; });
        w.Click("PASSBtn");
        EXPECT_FALSE(dog.Fired()) << "the passport waited for the worker's busy drive";
    }
    EXPECT_TRUE(eventsProcessed) << "the window was dead during the passport";
    hung.hung = false;
    ASSERT_TRUE(w.Finish());
    const size_t ready = w.IndexOf("Waiting of readiness... Drive is ready");
    const size_t broken = w.IndexOf("Command interrupted by user!");
    ASSERT_NE(ready, std::string::npos);
    ASSERT_NE(broken, std::string::npos);
    const auto lines = w.Lines();
    // The broken scan still writes its results as the very last line, after the passport's ready
    // line.
    EXPECT_EQ(lines.back().rfind("***** Scan results: ", 0), 0u) << "the broken scan reports";
    EXPECT_GT(lines.size() - 1, ready);
}

// A line of the scan worker written while a one-shot command runs follows the command's rows:
// the command's "replace last row" replaces its own row, never the worker's line.
TEST(ScanWindow, AWorkersLineDuringAPassportIsNotReplaced) {
    WindowRig w(kFailingDrive);
    ASSERT_TRUE(w.started);
    w.MeetTheDrive();
    HungDrive hung(*w.vm);
    w.ata.io = &hung;
    // The radio group's index is set and its click handler then called directly, so the 1 ms timer
    // is in force.
    auto* timer = w.C<ui::RadioGroup>("RTChk");
    timer->SetItemIndex(1);  // the 1 ms timer
    timer->onClick(1);
    w.C<QSpinBox>("ScanTimeEdit")->setValue(700000);
    w.Range("0", "1000000");
    hung.hung = true;  // for the worker: the window's own reads see the drive as it is
    w.Click("ScanStartBtn");
    hung.WaitForWorkerPolling();
    std::thread worker;
    std::atomic<bool> written{false};
    // Runs inside the passport's event processing: a second thread writes through the worker's
    // log, and the window thread yields up to 200 ms so the line has the chance to land among the
    // passport's rows.
    QTimer::singleShot(0, w.window.get(), [&] {
        EventLog* log = w.Session().Worker()->Context().log;
        worker = std::thread([log, &written] {
            log->AddLogLine("Block 70000000 Timeout", false, kLogError);
            written = true;
        });
        // Time for the line to slip among the passport's rows, if it could.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!written && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    w.Click("PASSBtn");
    // The thread is joined only after the passport, since the single-shot timer starts it while
    // the passport runs.
    worker.join();
    hung.hung = false;
    w.Click("BreakBtn");
    ASSERT_TRUE(w.Finish());
    const size_t ready = w.IndexOf("Waiting of readiness... Drive is ready");
    const size_t line = w.IndexOf("Block 70000000 Timeout");
    ASSERT_NE(ready, std::string::npos);
    ASSERT_NE(line, std::string::npos) << "the worker's line was replaced";
    // The line must still be there and come after the ready row: the passport's row replacements
    // did not overwrite it.
    EXPECT_GT(line, ready);
}

TEST(WindowEventLogOrder, WorkerAndWindowLinesKeepTheirOrder) {
    MemoryEventLog target;
    // The log is given the current thread as the window thread: lines from that thread go straight
    // to the target, and lines from any other thread wait in a queue.
    WindowEventLog log(target, std::this_thread::get_id());
    log.AddLogLine("window 1", false, kLogStep);
    std::thread worker([&] {
        log.AddLogLine("worker 1", false, kLogStep);
        // A worker line with replace set replaces the worker's own queued line, so "worker 1"
        // never reaches the target.
        log.AddLogLine("worker 1 again", true, kLogStep);  // replaces its own line, not the window's
        log.AddLogLine("worker 2", false, kLogError);
    });
    worker.join();
    EXPECT_EQ(target.Size(), 1u);  // the worker's lines wait for the window thread
    // The replacing line still counts as pending, so three lines wait; "window 2" flushes them in
    // order before its own row.
    EXPECT_EQ(log.Pending(), 3u);
    log.AddLogLine("window 2", false, kLogInfo);  // the queue first, then this line
    std::vector<std::string> texts;
    for (const LogRow& r : target.Rows()) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"window 1", "worker 1 again", "worker 2", "window 2"}));
    EXPECT_EQ(target.Rows()[2].kind, kLogError);
    std::thread late([&] { log.AddLogLine("worker 3", false, kLogPlain); });
    late.join();
    // Drain flushes the queue without a new line and returns how many lines it wrote, here the one
    // line from the late thread.
    EXPECT_EQ(log.Drain(), 1u);
    EXPECT_EQ(target.LastText(), "worker 3");
}

}  // namespace
}  // namespace kvl::test
