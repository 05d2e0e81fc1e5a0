// The scan worker beside the UI thread and the 1 ms timer thread: pause, continue, a jump, a
// one-shot command between SuspendWorkers and ResumeWorkers, and Break All. Meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"
#include "sim/drive_profile.h"
#include "sim/sim_profiles.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"

namespace kvl::test {
namespace {

struct Host : ScanHost {
    AtaContext* a = nullptr;
    bool GetPassport(ScanDriveFacts& f, ScanOptions&) override { return ReadScanDriveFacts(*a, f); }
    bool ConfirmWrite(const std::string&, const std::string&) override { return false; }
};

struct ThreadedScan {
    VirtualClock clock{3000.0};
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext a;
    ChannelOwner coord;
    Random random;
    std::unique_ptr<ScanSession> s;
    Host host;
    ScanView view;

    explicit ThreadedScan(bool timerThread) {
        MachineProfile profile;
        std::string error;
        EXPECT_TRUE(LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)) << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        test::WireAta(a, *vm, clock, &log);
        a.time.TscTimerMode = !timerThread;
        host.a = &a;
        s = std::make_unique<ScanSession>(a, coord, random);
        if (timerThread) s->SetTimerMode(ScanTimer::Mode::Thread);
        SelectScanDirection(*s, 0);
        s->options.StartLbaText = "0";
        s->options.EndLbaText = "100000000";
    }
    // Pumps the outbox until the map has grown by `cells`.
    void PumpUntilGrown(uint64_t cells) {
        const uint64_t target = s->map.Size() + cells;
        while (s->map.Size() < target && PumpScan(*s, host, view)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void PauseJumpSuspendBreak(bool timerThread) {
    ThreadedScan t(timerThread);
    ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
    t.PumpUntilGrown(5);

    PauseBtnClick(*t.s, t.view);
    const uint64_t parked = t.s->map.Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(t.s->map.Size(), parked + 1);  // at most the block in flight is painted
    PauseBtnClick(*t.s, t.view);
    t.PumpUntilGrown(3);

    JumpForKey(*t.s, t.view, 8);
    t.PumpUntilGrown(3);

    // A one-shot command while the worker is suspended.
    t.coord.SuspendWorkers();
    const uint64_t suspended = t.s->map.Size();
    EXPECT_TRUE(NonDataCommand(t.a, AtaCommand::NoData(0xE5)));  // CHECK POWER MODE
    EXPECT_TRUE(ReadSector(t.a, 0));
    EXPECT_LE(t.s->map.Size(), suspended + 1);
    t.coord.ResumeWorkers();
    t.PumpUntilGrown(3);

    BreakBtnClick(*t.s, t.host, t.view);
    while (PumpScan(*t.s, t.host, t.view)) std::this_thread::yield();

    const std::vector<LogRow> rows = t.log.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().text.rfind("***** Scan results: ", 0), 0u);
    std::string cells;
    t.s->map.Copy(0, t.s->map.Size(), cells);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), '>'), 1) << cells;
    EXPECT_FALSE(t.coord.flags.ScanThreadAlive);
    EXPECT_FALSE(t.coord.flags.ScanActive);
    EXPECT_FALSE(t.s->Timer().Running());
}

TEST(ScanThreads, PollingTimer) { PauseJumpSuspendBreak(false); }
TEST(ScanThreads, TimerThread) { PauseJumpSuspendBreak(true); }

TEST(ScanTimerThread, CountsTheTicksThatPassedNotTheWakes) {
    VirtualClock clock(3000.0);
    WorkerCoordinator coord;
    ScanTimer timer(clock, coord, ScanTimer::Mode::Thread);
    coord.flags.ScanWaitArmed = true;
    timer.Arm();
    timer.Start();
    // A worker that looks only after five ticks takes all five, not the one wake.
    while (timer.CountedTicks() < 5) std::this_thread::yield();
    EXPECT_GE(timer.WaitTicks(), 5u);

    // Disarmed (a one-shot command suspended the worker): the ticks pass uncounted.
    coord.flags.ScanWaitArmed = false;
    const auto after = [&](uint64_t ms) {
        const uint64_t until = clock.ReadTsc() + clock.TicksFromMicros(1000.0 * static_cast<double>(ms));
        while (clock.ReadTsc() < until) std::this_thread::yield();
    };
    after(2);  // a tick that saw the flag still set has landed
    const uint64_t counted = timer.CountedTicks();
    after(3);
    EXPECT_EQ(timer.CountedTicks(), counted);
    timer.Stop();
}

}  // namespace
}  // namespace kvl::test
