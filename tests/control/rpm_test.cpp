// "Determine RPM": the result on the virtual drives' spindles, and what is put back on every way
// out (look-ahead, priority, meter).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ata/clock.h"
#include "base/colours.h"
#include "control_rig.h"
#include "service/rpm.h"
#include "sim/sim_profiles.h"

namespace kvl::test {
namespace {

// Counts the calls so tests can check that every raise is matched by a restore.
struct CountingBoost : PriorityBoost {
    int raised = 0, restored = 0;
    void Raise() override { ++raised; }
    void Restore() override { ++restored; }
};

// Keeps every meter position and every LED colour and text in order, so the last entry shows what
// was left on screen.
struct RecordingRpmView : RpmView {
    std::vector<int> meter;
    std::vector<std::pair<uint32_t, std::string>> leds;
    void ShowRpmMeter(int position) override { meter.push_back(position); }
    void ShowRpmLed(uint32_t colour, const std::string& text) override { leds.emplace_back(colour, text); }
};

// Break All pressed while the window processes its events, `after` of them into the measurement.
struct BreakingHooks : UiHooks {
    AtaContext* a = nullptr;
    const MemoryEventLog* log = nullptr;
    int after = 0;
    // Counts down only while the last log line is exactly "Detecting RPM...", which means while
    // the measurement is running. On the after-th such call it requests the break.
    void ProcessEvents() override {
        if (log->LastText() == "Detecting RPM..." && --after == 0) a->brk.BreakRequested = true;
    }
};

// A drive from a shipped profile, on the virtual clock, wired as the command line wires it.
struct ProfileRig {
    VirtualClock clock;
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;
    ChannelOwner coord;
    PassportState st;
    PassportOptions opt;
    // Members are built in the order they are declared. pc binds ata, st, opt and coord, and c
    // binds pc, so these two must stay below the members they refer to.
    PassportContext pc{ata, st, opt, nullptr, nullptr, &coord};
    DriveControlContext c{pc, &coord};

    explicit ProfileRig(const std::string& profile) {
        std::string error;
        vm = MakeVirtualMachine(profile, clock, 0x170, 0x376, error);
        EXPECT_TRUE(vm) << error;
        WireAta(ata, *vm, clock, &log);
        ata.ch.StatusPort = ata.ch.CtrlPort;
        // logSent makes the drive record the commands it receives, which LookAhead and the other
        // checks depend on.
        vm->WithDrive([](AtaDevice& d) { d.logSent = true; });
    }
    bool LookAhead() {
        bool on = false;
        vm->WithDrive([&](AtaDevice& d) { on = d.lookAhead; });
        return on;
    }
};

TEST(Rpm, FollowsTheSpindleOfTheProfile) {
    const struct {
        const char* profile;
        double rpm;
    } cases[] = {{"default", 7200}, {"old", 5400}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.profile);
        ProfileRig r(k.profile);
        CountingBoost boost;
        RecordingRpmView view;
        Random random;
        const RpmResult res = DetectRpm(r.c, RpmPattern::Normal, random, boost, &view);
        ASSERT_EQ(res.outcome, RpmOutcome::Measured);
        EXPECT_EQ(res.rpm % 16, 0);
        // The tolerance is 2% of the profile's speed, which is 144 RPM for 7200 and 108 RPM for
        // 5400.
        EXPECT_NEAR(static_cast<double>(res.rpm), k.rpm, k.rpm * 0.02);
        EXPECT_EQ(r.log.LastText(), "Detecting RPM... " + std::to_string(res.rpm) + " RPM");
        EXPECT_EQ(view.leds.back(), std::make_pair(rgb::kLime, std::to_string(res.rpm)));
        // The meter must reach kRpmMeterMax at some point during the run and end at 0.
        EXPECT_GE(*std::max_element(view.meter.begin(), view.meter.end()), kRpmMeterMax);
        EXPECT_EQ(view.meter.back(), 0);
        EXPECT_EQ(boost.raised, 1);
        EXPECT_EQ(boost.restored, 1);
        EXPECT_TRUE(r.LookAhead()) << "look-ahead is on again";
        EXPECT_EQ(random.Seed(), 0u) << "the normal pattern draws nothing";
        std::printf("[ figure ] %s: %lld RPM (Normal, %lld reads)\n", k.profile, static_cast<long long>(res.rpm),
                    static_cast<long long>(res.reads));

        // The random pattern reads within the first ten-thousandth of the drive.
        const RpmResult rnd = DetectRpm(r.c, RpmPattern::Random, random, boost, &view);
        ASSERT_EQ(rnd.outcome, RpmOutcome::Measured);
        // The random result must be exactly RpmFromReads of the reported read count, so the figure
        // depends only on how many reads were made.
        EXPECT_EQ(rnd.rpm, RpmFromReads(RpmPattern::Random, rnd.reads));
        EXPECT_NE(random.Seed(), 0u);
        std::printf("[ figure ] %s: %lld RPM (Random, %lld reads)\n", k.profile, static_cast<long long>(rnd.rpm),
                    static_cast<long long>(rnd.reads));
    }
}

// After sleep, the first read pays for spin-up, at least 35000 ticks of 0.1 ms. The second read
// stays under 500 ticks, which shows the spindle kept running.
TEST(Rpm, SleepStopsTheSpindleUntilTheNextRead) {
    ProfileRig r("default");
    ASSERT_TRUE(StopBtnClick(r.c));
    const CommandResult first = ReadSector(r.ata, 100);
    const CommandResult second = ReadSector(r.ata, 5000);
    ASSERT_TRUE(first.Ok());
    ASSERT_TRUE(second.Ok());
    EXPECT_GE(first.busyTime, 35000) << "the profile's 3.5 s spin-up, in 0.1 ms";
    EXPECT_LT(second.busyTime, 500);
}

TEST(Rpm, SendsLookAheadOffRecalibratesAndReadsOnward) {
    ControlRig r;
    CountingBoost boost;
    Random random;
    const RpmResult res = DetectRpm(r.c, RpmPattern::Normal, random, boost);
    ASSERT_EQ(res.outcome, RpmOutcome::Measured);
    // 03h comes from reading the passport. Then 55h turns look-ahead off before the measurement,
    // and AAh turns it back on afterwards.
    EXPECT_EQ(r.Features(), (std::vector<int>{0x03, 0x55, 0xAA})) << "after the passport's transfer mode";
    EXPECT_EQ(r.CountOf(0x10), 1);
    const std::vector<std::string> reads = r.Blocks(0x20);
    // Reads are logged as "lba+count". The measurement's READ commands cover LBAs 1 to
    // res.reads-1, one sector each, which is one fewer than res.reads.
    ASSERT_EQ(static_cast<int64_t>(reads.size()), res.reads - 1);
    EXPECT_EQ(reads.front(), "1+1");
    EXPECT_EQ(reads.back(), std::to_string(res.reads - 1) + "+1");
    // Each read is worth 10.7 RPM, rounded to the nearest whole number. So 100 reads give 1070, 3
    // reads give 32.1 and round to 32, and 5 reads give 53.5 and round up to 54.
    EXPECT_EQ(RpmFromReads(RpmPattern::Random, 100), 1070);
    EXPECT_EQ(RpmFromReads(RpmPattern::Random, 3), 32) << "32.1 rounds down";
    EXPECT_EQ(RpmFromReads(RpmPattern::Random, 5), 54) << "53.5 rounds up";
}

TEST(Rpm, EveryWayOutPutsBackWhatItChanged) {
    {
        SCOPED_TRACE("Break All");
        ControlRig r;
        BreakingHooks hooks;
        hooks.a = &r.ata;
        hooks.log = &r.log;
        // The break comes on the 200th event-processing call made while the measurement is
        // running.
        hooks.after = 200;
        r.ata.ui = &hooks;
        CountingBoost boost;
        RecordingRpmView view;
        Random random;
        EXPECT_EQ(DetectRpm(r.c, RpmPattern::Normal, random, boost, &view).outcome, RpmOutcome::Broken);
        EXPECT_EQ(boost.restored, boost.raised);
        EXPECT_EQ(r.Features().back(), 0xAA);
        EXPECT_EQ(view.meter.back(), 0);
        EXPECT_EQ(view.leds.back().second, "Wait");
        // A broken run leaves the progress line without a figure, and the LED goes back to "Wait".
        EXPECT_EQ(r.log.LastText(), "Detecting RPM...");
    }
    {
        SCOPED_TRACE("read error");
        ControlRig r;
        // LBA 40 lies inside the sequential read range, so the measurement stops with ReadError
        // and a red "Error" LED.
        r.Unc({40});
        CountingBoost boost;
        RecordingRpmView view;
        Random random;
        EXPECT_EQ(DetectRpm(r.c, RpmPattern::Normal, random, boost, &view).outcome, RpmOutcome::ReadError);
        EXPECT_EQ(boost.restored, 1);
        EXPECT_EQ(r.Features().back(), 0xAA);
        EXPECT_EQ(view.leds.back(), std::make_pair(rgb::kRed, std::string("Error")));
        EXPECT_EQ(view.meter.back(), 0);
        EXPECT_EQ(r.Lines().back(), "4 Detecting RPM... read error! Process aborted");
    }
    {
        SCOPED_TRACE("no passport, look-ahead refused both ways");
        ControlRig r;
        // With both commands aborted, the run stops at the passport, before priority is raised, so
        // no reads are made. Turning look-ahead back on is still attempted, and its failure is
        // logged after the abort line.
        r.Fault({CommandFault::Kind::Abort, 0xEC});
        r.Fault({CommandFault::Kind::Abort, 0xEF});
        CountingBoost boost;
        Random random;
        EXPECT_EQ(DetectRpm(r.c, RpmPattern::Normal, random, boost).outcome, RpmOutcome::PassportError);
        EXPECT_EQ(boost.raised, 0);
        EXPECT_EQ(boost.restored, 0);
        const std::vector<std::string> lines = r.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"4 Drive is corrupted! Process aborted", "4 Enable cache: error!"}));
        EXPECT_EQ(r.CountOf(0x20), 0);
    }
}

}  // namespace
}  // namespace kvl::test
