// The seek test and the AAM strip run from the window's Standart page on the virtual machine.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "app/hpa_binding.h"
#include "app/seek_binding.h"
#include "channel/channel_owner.h"
#include "sim/ata_device.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// WindowRig with an empty drive name and number 0: the virtual machine's default drive.
struct SeekWindow : WindowRig {
    SeekWindow() : WindowRig(VirtualDrive{"", 0}) {}
    SeekBinding& Seek() { return window->Seek(); }
    SeekSession& S() { return Seek().Session(); }
    // A seek can end a scan and a scan can end a seek, so both bindings are pumped until neither
    // has a worker, a flag or a pump in flight, with a 60 s limit.
    bool Finish() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (S().WorkerOutstanding() || S().coord.flags.SeekActive || Seek().Pumping() || Scan().Pumping()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Seek().Pump();
            Scan().Pump();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        return true;
    }
    uint8_t DriveAam() {
        uint8_t l = 0;
        // The drive's AAM level is read through the machine's WithDrive call, not from the window.
        vm->WithDrive([&](AtaDevice& d) { l = d.aamLevel; });
        return l;
    }
    QString Led(const char* name) { return C<QLabel>(name)->text().trimmed(); }
};

// A pass limit of 128 gives two averages of 64 random seeks, which keeps the run short.
TEST(SeekWindow, RunsShowsTheAverageAndComesBack) {
    SeekWindow w;
    ASSERT_TRUE(w.started);
    w.S().passLimit = 128;
    w.Click("SeekBtn");
    EXPECT_EQ(w.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Stop"));
    // While the test runs, mode item 3 is locked; it comes back when the test ends.
    EXPECT_FALSE(w.C<ui::RadioGroup>("SeekModeGrp")->Item(3)->isEnabled());
    ASSERT_TRUE(w.Finish());
    // The time-out box as the settings left it.
    EXPECT_TRUE(w.Logged("Starting seek test: 0...312500000 LBA, Timeout = " +
                         std::to_string(w.C<QSpinBox>("SeekTioEdit")->value()) + "ms"));
    EXPECT_EQ(w.C<QLineEdit>("SeekEndLbaEdit")->text(), QStringLiteral("312500000"));  // the passport's size
    // Two averages of 64 random seeks of the default drive (8.5 ms and half a revolution).
    const double average = w.Led("SeekTimeLed").section(' ', 0, 0).toDouble();
    // The average should lie between 9 and 16 ms: the 8.5 ms seek plus half a revolution.
    EXPECT_TRUE(average > 9 && average < 16) << w.Led("SeekTimeLed").toStdString();
    EXPECT_TRUE(w.Led("SeekTmprtLed").endsWith(QStringLiteral("\u00B0C"))) << w.Led("SeekTmprtLed").toStdString();
    EXPECT_NE(w.Led("SeekLbaOut"), QStringLiteral("0"));
    EXPECT_EQ(w.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Seek"));
    EXPECT_TRUE(w.C<ui::RadioGroup>("SeekModeGrp")->Item(3)->isEnabled());
    EXPECT_TRUE(w.C<QWidget>("RTChk")->isEnabled());
}

TEST(SeekWindow, StopIsBreakAllAndTheScanStartEndsTheTest) {
    SeekWindow w;
    ASSERT_TRUE(w.started);
    // A second click on the same button acts as Stop, which is Break All and logs the interrupt.
    w.Click("SeekBtn");
    w.Click("SeekBtn");  // "Stop"
    ASSERT_TRUE(w.Finish());
    EXPECT_TRUE(w.Logged("Command interrupted by user!"));
    EXPECT_EQ(w.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Seek"));

    w.Click("SeekBtn");
    w.Range("0", "2048");
    w.Click("ScanStartBtn");
    EXPECT_TRUE(w.Logged("Seek was terminated by Scan!"));
    EXPECT_EQ(w.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Seek"));
    EXPECT_FALSE(w.S().WorkerRunning());
    ASSERT_TRUE(w.Finish());
    // And the other way round.
    w.Range("0", "312500000");
    w.Click("ScanStartBtn");
    // The limit of 10 passes is set before the seek starts, so the seek that ends the scan also
    // ends soon on its own.
    w.S().passLimit = 10;
    w.Click("SeekBtn");
    EXPECT_TRUE(w.Logged("Scan was terminated by Seek!"));
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Start"));
    ASSERT_TRUE(w.Finish());
}

// A host protected area set while the test runs moves its end between two passes.
TEST(SeekWindow, ARunningTestFollowsANewMaximumAddress) {
    SeekWindow w;
    ASSERT_TRUE(w.started);
    w.C<QLineEdit>("SeekStartLbaEdit")->setText(QStringLiteral("100"));
    w.Click("SeekBtn");
    w.C<QCheckBox>("HPATpChk")->setChecked(true);
    w.C<QLineEdit>("L1")->setText(QStringLiteral("5000"));
    // The confirm hook answers yes, so the HPA command goes through without a box.
    w.window->Hpa().confirm = [](const std::string&) { return true; };  // the question every size asks
    w.Click("HpaBtn");
    EXPECT_TRUE(w.Logged("Set HPA Command, Max LBA=5000 (2 Mb), temporarily"));
    const uint64_t set = w.S().state.PassesTried;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop waits for 100 more passes so the running test has read the new maximum; an end of
    // 4999 follows from 5000 sectors.
    while (w.S().state.PassesTried < set + 100 && std::chrono::steady_clock::now() < until) {
        w.Seek().Pump();
        QCoreApplication::processEvents();
    }
    w.Click("SeekBtn");  // "Stop"
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(w.S().state.SeekEndLba, 4999);
    // The LBA shown stays at or below 4997, inside the new end.
    EXPECT_LE(w.Led("SeekLbaOut").toLongLong(), 4997);
    EXPECT_FALSE(w.S().state.SeekFailure);
}

// A new end not above the test's start ends the test as Break All would.
TEST(SeekWindow, ANewMaximumAddressAtTheStartEndsTheTest) {
    SeekWindow v;
    ASSERT_TRUE(v.started);
    // Start 5000 is not below the new end 4999, so the test ends instead of moving. SeekEndLba
    // keeps the passport's 312500000.
    v.C<QLineEdit>("SeekStartLbaEdit")->setText(QStringLiteral("5000"));
    v.Click("SeekBtn");
    EXPECT_EQ(v.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Stop"));
    v.C<QCheckBox>("HPATpChk")->setChecked(true);
    v.C<QLineEdit>("L1")->setText(QStringLiteral("5000"));
    v.window->Hpa().confirm = [](const std::string&) { return true; };
    v.Click("HpaBtn");
    EXPECT_EQ(v.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Seek"));
    ASSERT_TRUE(v.Finish());
    EXPECT_FALSE(v.S().WorkerRunning());
    EXPECT_EQ(v.S().state.SeekEndLba, 312500000);  // ended, not moved below its start
}

TEST(SeekWindow, BadModeNeedsYes) {
    SeekWindow w;
    ASSERT_TRUE(w.started);
    int asked = 0;
    // The hook stands in for the write question and refuses it; the test must then not start, and
    // it must be asked once only.
    w.Seek().confirmWrite = [&](const std::string& text) {
        EXPECT_EQ(text, "User data will be lost!");
        ++asked;
        return false;
    };
    w.Press();  // the drive is met: its size is in the end box
    w.C<ui::RadioGroup>("SeekModeGrp")->Item(3)->click();
    w.C<QLineEdit>("SeekEndLbaEdit")->setText(QStringLiteral("1000"));
    w.Click("SeekBtn");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(w.S().WorkerRunning());
    EXPECT_EQ(w.C<QPushButton>("SeekBtn")->text(), QStringLiteral("Seek"));
}

TEST(SeekWindow, AamStripSendsAndShowsTheDrivesLevel) {
    SeekWindow w;
    ASSERT_TRUE(w.started);
    w.Press();
    auto* track = w.C<QSlider>("AAMTrack");
    ASSERT_TRUE(track->isEnabled());
    EXPECT_EQ(w.Led("AAMLed"), QStringLiteral("254"));
    // The minimum button sends level 0x80 to the drive, which is 128 on the track and the label;
    // Off sends 0 and shows "OFF".
    w.Click("AAMMinBtn");
    EXPECT_EQ(w.DriveAam(), 0x80);
    EXPECT_EQ(track->value(), 128);
    EXPECT_EQ(w.Led("AAMLed"), QStringLiteral("128"));
    w.Click("AAMOffBtn");
    EXPECT_EQ(w.DriveAam(), 0);
    EXPECT_EQ(w.Led("AAMLed"), QStringLiteral("OFF"));
    // Dragging shows; the release sends.
    track->setValue(200);
    EXPECT_EQ(w.Led("AAMLed"), QStringLiteral("200"));
    EXPECT_EQ(w.DriveAam(), 0);
    QTest::mouseRelease(track, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.DriveAam(), 200);
    EXPECT_TRUE(w.Logged("Adjusting AAM, set value=200"));
    // A key released on the focused track sends the level again.
    track->setFocus();
    // A key release on the focused track sends the level again, so the log holds the same line
    // twice.
    QTest::keyRelease(track, Qt::Key_Shift);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Count("Adjusting AAM, set value=200"), 2);
}

}  // namespace
}  // namespace kvl::test
