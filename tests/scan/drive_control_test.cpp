// The drive control building blocks: STANDBY IMMEDIATE, RECALIBRATE and the adaptor switch.
#include <gtest/gtest.h>

#include "support/expecting_port_space.h"
#include "scan_fixture.h"
#include "service/drive_control.h"

namespace kvl::test {
namespace {

TEST(DriveControl, StopAndRecalibrateLines) {
    ProgramContext p(1000, false);
    EXPECT_TRUE(StopDrive(p.ata));
    EXPECT_TRUE(Recalibrate(p.ata));
    p.Fault({CommandFault::Kind::Abort});
    EXPECT_FALSE(StopDrive(p.ata));
    EXPECT_FALSE(Recalibrate(p.ata));
    std::vector<std::string> lines;
    for (const LogRow& r : p.log.Rows()) lines.push_back(std::to_string(r.kind) + " " + r.text);
    // Each step line replaces the ready line, each outcome its step line.
    EXPECT_EQ(lines, (std::vector<std::string>{"3 Stoping drive... HD Spindle is stoped", "3 Recallibration... OK",
                                               "4 Stoping Drive... Error", "4 Recallibration... Error!"}));
    EXPECT_EQ(p.CountOf(0xE0), 2) << "STANDBY IMMEDIATE, taken then aborted";
    EXPECT_EQ(p.CountOf(0x10), 2) << "RECALIBRATE, likewise";
}

TEST(DriveControl, AdaptorSwitch) {
    ProgramContext p(1000, false);
    AdaptorState s;
    ShowAdaptorState(p.ata, s);
    EXPECT_TRUE(s.on);
    PowerBtnClick(p.ata, s);
    EXPECT_FALSE(s.on);
    EXPECT_FALSE(p.AdaptorOn());
    AdaptorPowerOff(p.ata, s);  // off stays off: it never toggles
    EXPECT_FALSE(p.AdaptorOn());
    PowerBtnClick(p.ata, s);
    EXPECT_TRUE(p.AdaptorOn());
    EXPECT_EQ(p.log.LastText(), "Adaptor Power ON");

    // No adaptor: the port reads FFh; each click says so and still flips the button.
    VirtualClock clock;
    ScriptedPortSpace none(&clock);
    p.ata.io = &none;
    p.log.Clear();
    AdaptorState t{true};
    PowerBtnClick(p.ata, t);
    PowerBtnClick(p.ata, t);
    EXPECT_TRUE(t.on);
    std::vector<std::string> lines;
    for (const LogRow& r : p.log.Rows()) lines.push_back(r.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Adaptor PC3000 not found", "Adaptor PC3000 not found"}));
}

}  // namespace
}  // namespace kvl::test
