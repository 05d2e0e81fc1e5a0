// The drive control buttons in the window, on the default virtual drive.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "app/drive_control_binding.h"
#include "sim/ata_device.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// The adaptor counts as shown on while the power button's style sheet holds yellow text; the test
// reads what the user sees rather than the device.
bool AdaptorShownOn(WindowRig& w) {
    return w.C<QPushButton>("PowerBtn")->styleSheet().contains(QStringLiteral("color:#FFFF00"));
}

TEST(ControlWindow, SidePanelAndAdvancedButtons) {
    WindowRig w(VirtualDrive{""});
    ASSERT_TRUE(w.started);
    // Each button with the log line its click must produce.
    const struct {
        const char* button;
        const char* line;
    } cases[] = {
        {"StopBtn", "Stoping drive... HD Spindle is stoped"},
        {"RecBtn", "Recallibration... OK"},
        {"ResetBtn", "Reset OK"},
        {"RzBitBtn40", "Write cache OFF command"},
        {"RzBitBtn46", "Look ahead OFF command"},
        {"RzBitBtn30", "Signature 0000h found... Complete"},
        {"RzBitBtn12", "Signature AA55h found... Complete"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button);
        w.Click(k.button);
        EXPECT_TRUE(w.Logged(k.line)) << ::testing::PrintToString(w.Lines());
    }
    // Both start true so that, unless the drive reports them off, the checks below fail.
    bool writeCache = true, lookAhead = true;
    w.vm->WithDrive([&](AtaDevice& d) {
        writeCache = d.writeCache;
        lookAhead = d.lookAhead;
    });
    EXPECT_FALSE(writeCache);
    EXPECT_FALSE(lookAhead);

    // The adaptor starts on, and each click on the power button flips it.
    ASSERT_TRUE(AdaptorShownOn(w));
    w.Click("PowerBtn");
    EXPECT_FALSE(AdaptorShownOn(w));
    EXPECT_EQ(w.Lines().back(), "Adaptor Power OFF");
    w.Click("PowerBtn");
    EXPECT_TRUE(AdaptorShownOn(w));
}

TEST(ControlWindow, DetermineRpmShowsTheResult) {
    WindowRig w(VirtualDrive{""});
    ASSERT_TRUE(w.started);
    w.window->Control().SetPriorityBoost(std::make_unique<NoPriorityBoost>());
    w.Click("RzBitBtn43");
    const std::string last = w.Lines().back();
    ASSERT_EQ(last.rfind("Detecting RPM... ", 0), 0u) << ::testing::PrintToString(w.Lines());
    // The reading is the word after the 17-character prefix; "Detecting RPM... 7200 rpm" gives
    // "7200", and with no later blank the rest of the line is taken.
    const std::string rpm = last.substr(17, last.find(' ', 17) - 17);
    EXPECT_EQ(w.C<QLabel>("RpmLED")->text().toStdString(), rpm);
    // 144 is 2% of 7200.
    EXPECT_NEAR(std::stod(rpm), 7200, 144);
    EXPECT_EQ(w.C<QProgressBar>("RpmMeter")->value(), 0);
    // Starts false, so only a drive that reports look-ahead on passes.
    bool lookAhead = false;
    w.vm->WithDrive([&](AtaDevice& d) { lookAhead = d.lookAhead; });
    EXPECT_TRUE(lookAhead);
}

}  // namespace
}  // namespace kvl::test
