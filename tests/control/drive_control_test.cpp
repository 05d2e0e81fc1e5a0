// The drive control commands: STANDBY IMMEDIATE, RECALIBRATE, the soft reset, the cache
// switches and the adaptor switch.
#include <gtest/gtest.h>

#include "ata/os_access.h"
#include "channel/channel_owner.h"
#include "control_rig.h"
#include "support/expecting_port_space.h"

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
    EXPECT_TRUE(none.Writes().empty()) << "a port that reads FFh is not the adaptor: nothing is written to it";

    // Another device of a PCI controller behind the port: read, never written.
    const uint16_t port = static_cast<uint16_t>(p.ata.ch.BasePort + kAdaptorPortOffset);
    ScriptedPortSpace foreign(&clock);
    foreign.Set(port, 0x5A);
    p.ata.io = &foreign;
    AdaptorState u;
    PowerBtnClick(p.ata, u);
    AdaptorPowerOff(p.ata, u);
    EXPECT_TRUE(foreign.Writes().empty());
    EXPECT_EQ(foreign.ReadCount(port), 2u);
    EXPECT_EQ(p.log.LastText(), "Adaptor PC3000 not found");
}

TEST(DriveControl, ButtonsWaitForTheChannel) {
    ControlRig r;
    {
        DriveCommand other(r.coord);  // a command of the window in progress
        EXPECT_FALSE(StopBtnClick(r.c));
        EXPECT_FALSE(RecBtnClick(r.c));
        EXPECT_FALSE(ResetBtnClick(r.c));
        EXPECT_FALSE(CacheSwitchClick(r.c, CacheSwitch::WriteCacheOff));
        EXPECT_TRUE(r.Sent().empty());
    }
    EXPECT_TRUE(StopBtnClick(r.c));
    EXPECT_TRUE(RecBtnClick(r.c));
    EXPECT_TRUE(ResetBtnClick(r.c));
    EXPECT_EQ(r.log.LastText(), "Reset OK");
    EXPECT_EQ(r.Resets(), 1);
    EXPECT_EQ(r.coord.SuspendDepth(), 0) << "every handler resumes the workers";
}

TEST(DriveControl, CacheSwitchesReachThePassport) {
    const struct {
        CacheSwitch button;
        const char* line;
        int feature;
        bool writeCache, lookAhead;  // as the passport shows them afterwards
    } cases[] = {
        {CacheSwitch::WriteCacheOff, "Write cache OFF command", 0x82, false, true},
        {CacheSwitch::WriteCacheOn, "Write cache ON command", 0x02, true, true},
        {CacheSwitch::LookAheadOff, "Look ahead OFF command", 0x55, true, false},
        {CacheSwitch::LookAheadOn, "Look ahead ON command", 0xAA, true, true},
    };
    ControlRig r;
    r.Drive([](AtaDevice& d) { d.writeCache = d.lookAhead = true; });
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        r.log.Clear();
        r.Drive([](AtaDevice& d) { d.sent.clear(); });
        EXPECT_TRUE(CacheSwitchClick(r.c, k.button));
        ASSERT_FALSE(r.Sent().empty());
        EXPECT_EQ(r.Sent().front().regs.command, 0xEF);
        EXPECT_EQ(r.Sent().front().regs.features, k.feature);
        EXPECT_EQ(r.Sent().front().regs.device, 0xA0);
        EXPECT_EQ(r.CountOf(0xEC), 1) << "the passport is read again";
        EXPECT_EQ(r.st.passport.WriteCacheOn, k.writeCache);
        EXPECT_EQ(r.st.passport.LookAheadOn, k.lookAhead);
        EXPECT_EQ(r.Lines().front(), std::string("1 ") + k.line);
    }
}

TEST(DriveControl, CacheSwitchThatFailsOrIsNotSent) {
    ControlRig r;
    // Refused by the drive: the passport is not read again and nothing else is logged.
    r.Fault({CommandFault::Kind::Abort, 0xEF});
    EXPECT_FALSE(CacheSwitchClick(r.c, CacheSwitch::LookAheadOff));
    EXPECT_EQ(r.Lines(), std::vector<std::string>{"1 Look ahead OFF command"});
    EXPECT_EQ(r.CountOf(0xEC), 0);

    // A drive nothing may be changed on: nothing sent.
    r.log.Clear();
    r.Drive([](AtaDevice& d) { d.sent.clear(); });
    r.ata.writeRefusal = "/dev/sdz is in use";
    EXPECT_FALSE(CacheSwitchClick(r.c, CacheSwitch::WriteCacheOff));
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{"1 Write cache OFF command", "4 /dev/sdz is in use"}));
    EXPECT_TRUE(r.Sent().empty());
    r.ata.writeRefusal.clear();

    // The operating-system path has no SET FEATURES: only the passport is refreshed.
    PortDiskDevice disk(*r.vm, r.clock, r.ata.ch.BasePort);
    OsDriveAccess os(disk, r.log);
    r.pc.os = &os;
    r.opt.PioMode = false;
    r.Drive([](AtaDevice& d) { d.sent.clear(); });
    EXPECT_TRUE(CacheSwitchClick(r.c, CacheSwitch::WriteCacheOn));
    EXPECT_EQ(r.CountOf(0xEF), 0);
    EXPECT_EQ(r.CountOf(0xEC), 1) << "the passport through the operating system's path";
}

}  // namespace
}  // namespace kvl::test
