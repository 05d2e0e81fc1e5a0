// The scan worker beside the UI thread and the 1 ms timer thread: pause, continue, a jump, a
// one-shot command between SuspendWorkers and ResumeWorkers, Break All, and a drive that stays
// busy under the worker. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "scan/scan_timer.h"
#include "channel/channel_owner.h"
#include "hung_drive.h"
#include "sim/drive_profile.h"
#include "sim/sim_profiles.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"
#include "scan_fixture.h"

namespace kvl::test {
namespace {

struct ThreadedScan {
    VirtualClock clock{3000.0};
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext a;
    ChannelOwner coord;
    Random random;
    std::unique_ptr<ScanSession> s;
    DriveHost host;
    ScanView view;

    std::unique_ptr<HungDrive> hung;

    // The polling timer, or the 1 ms timer inline (virtual time) or as a thread.
    enum class Timer { Polling, Inline, Thread };

    explicit ThreadedScan(Timer timer) {
        MachineProfile profile;
        std::string error;
        EXPECT_TRUE(LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)) << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        hung = std::make_unique<HungDrive>(*vm);
        hung->hung = false;
        test::WireAta(a, *hung, clock, &log);
        a.time.TscTimerMode = timer == Timer::Polling;
        host.a = &a;
        host.confirm = false;
        s = std::make_unique<ScanSession>(a, coord, random);
        if (timer == Timer::Thread) s->SetTimerMode(ScanTimer::Mode::Thread);
        SelectScanDirection(*s, 0);
        s->options.StartLbaText = "0";
        s->options.EndLbaText = "100000000";
    }
    // Pumps until the worker has ended.
    void PumpToTheEnd() {
        while (PumpScan(*s, host, view)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) out.push_back(r.text);
        return out;
    }
    // Pumps the outbox until the map has grown by `cells`.
    void PumpUntilGrown(uint64_t cells) {
        const uint64_t target = s->map.Size() + cells;
        while (s->map.Size() < target && PumpScan(*s, host, view)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void PauseJumpSuspendBreak(bool timerThread) {
    ThreadedScan t(timerThread ? ThreadedScan::Timer::Thread : ThreadedScan::Timer::Polling);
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
    ChannelOwner coord;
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

// Pause while the drive keeps the worker's block busy: the click returns at once (it never waits
// for the drive), the worker stops at its next status read without a line, and the position
// shows the block it stopped in.
TEST(ScanThreads, PauseIsImmediateOnABusyDriveAndShowsTheBlockInFlight) {
    for (const bool polling : {true, false}) {
        SCOPED_TRACE(polling ? "polling timer" : "1 ms timer");
        ThreadedScan t(polling ? ThreadedScan::Timer::Polling : ThreadedScan::Timer::Inline);
        t.s->options.TimeoutMs = 700000;
        t.hung->hung = true;
        ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
        t.hung->WaitForWorkerPolling();
        {
            Watchdog dog(std::chrono::seconds(30), [&] { t.hung->hung = false; });
            PauseBtnClick(*t.s, t.view);
            EXPECT_FALSE(dog.Fired()) << "Pause waited for the busy drive";
        }
        while (!t.coord.scanGate.Parked()) std::this_thread::yield();
        const int64_t stoppedAt = t.s->state.CurLba + t.s->state.BlockSize;
        PumpScan(*t.s, t.host, t.view);
        EXPECT_EQ(t.s->display.readout.LbaOut, stoppedAt);
        EXPECT_EQ(t.Lines().back(), "Surface scan paused");

        PauseBtnClick(*t.s, t.view);
        t.hung->hung = false;
        t.PumpUntilGrown(2);
        BreakBtnClick(*t.s, t.host, t.view);
        t.PumpToTheEnd();
        EXPECT_EQ(t.Lines().back().rfind("***** Scan results: ", 0), 0u);
    }
}

// Break All while the worker times a block: with the 1 ms timer (woken from its wait) and in the
// data phase with inner-loop breaking off, the block is still classified and painted before the
// results; a break seen in the polling busy wait goes straight to the results.
TEST(ScanThreads, BreakAllReportsTheBlockInFlight) {
    struct Case {
        const char* name;
        bool polling;
        ScanOp op;
        bool atDataPhase;  // else at the first status read, with the drive busy
        uint64_t cells;
    };
    const Case cases[] = {
        {"1 ms timer, verify", false, ScanOp::Verify, false, 1},
        {"polling, read, data phase", true, ScanOp::Read, true, 1},
        {"polling, verify, busy wait", true, ScanOp::Verify, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadedScan t(c.polling ? ThreadedScan::Timer::Polling : ThreadedScan::Timer::Inline);
        // Break All arrives during the worker's first access of the kind.
        struct BreakingDrive : PortSpace {
            PortSpace& inner;
            AtaContext& a;
            bool atDataPhase;
            std::thread::id ui = std::this_thread::get_id();
            bool fired = false;  // worker thread only
            BreakingDrive(PortSpace& i, AtaContext& ctx, bool data) : inner(i), a(ctx), atDataPhase(data) {}
            bool Fire(bool dataPhase) {
                if (fired || std::this_thread::get_id() == ui || dataPhase != atDataPhase) return false;
                fired = true;
                a.brk.BreakRequested = true;
                return true;
            }
            uint8_t In8(uint16_t port) override {
                const uint8_t v = inner.In8(port);
                return port == 0x177 && Fire(false) ? static_cast<uint8_t>(v | 0x80) : v;
            }
            uint16_t In16(uint16_t port) override { return inner.In16(port); }
            uint32_t In32(uint16_t port) override { return inner.In32(port); }
            void Out8(uint16_t port, uint8_t v) override { inner.Out8(port, v); }
            void Out16(uint16_t port, uint16_t v) override { inner.Out16(port, v); }
            void Out32(uint16_t port, uint32_t v) override { inner.Out32(port, v); }
            void InString32(uint16_t port, uint32_t* dst, size_t count) override {
                inner.InString32(port, dst, count);
                Fire(true);
            }
        } drive(*t.vm, t.a, c.atDataPhase);
        t.a.io = &drive;
        t.s->options.Op = c.op;
        t.s->options.EndLbaText = "2560";
        ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
        t.PumpToTheEnd();
        EXPECT_EQ(t.s->map.Size(), c.cells);
        const ScanCounters& k = t.s->state.Counters;
        uint64_t counted = k.ErrorCount;
        for (int i = 0; i < 6; ++i) counted += k.ClassCount[i];
        EXPECT_EQ(counted, c.cells);
        EXPECT_EQ(t.Lines().back().rfind("***** Scan results: ", 0), 0u);
    }
}

// The "Stop spindle" end action clears the program's break state, the pause counter with it.
TEST(ScanThreads, StopSpindleAtTheEndClearsThePauseCount) {
    ThreadedScan t(ThreadedScan::Timer::Inline);
    t.s->options.EndLbaText = "256";
    t.s->options.AtEnd = EndAction::StopSpindle;
    t.hung->hung = true;
    ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
    t.hung->WaitForWorkerPolling();
    PauseBtnClick(*t.s, t.view);
    PauseBtnClick(*t.s, t.view);
    ASSERT_EQ(t.a.brk.PauseCount, 1);
    t.hung->hung = false;
    t.PumpToTheEnd();
    const auto lines = t.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stoping drive... HD Spindle is stoped"), lines.end());
    EXPECT_EQ(t.a.brk.PauseCount, 0);
    EXPECT_EQ(t.a.brk.BreakLedColor, 0x808080u);
}

// A loop pass starts without resetting the speed sample's length or the thinning of the position
// display: only a fresh start does.
TEST(ScanThreads, LoopPassKeepsTheSpeedSampleAndThePositionThinning) {
    ThreadedScan t(ThreadedScan::Timer::Polling);
    t.s->options.EndLbaText = std::to_string(30 * 256);
    t.s->options.AtEnd = EndAction::LoopTest;
    t.s->SetLoopPassLimit(2);
    struct Seen {
        uint32_t pass;
        uint8_t skip;
        uint64_t ticks;
    };
    std::vector<Seen> seen;  // worker thread until it ends
    t.s->onBlockTimed = [&](int64_t, int32_t) {
        seen.push_back({t.s->state.LoopPass, t.s->state.FastBlockSkip, t.s->state.SpeedSampleTicks});
    };
    ASSERT_TRUE(ScanBtnClick(*t.s, t.host, t.view));
    t.PumpToTheEnd();
    const auto second = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.pass == 2; });
    ASSERT_NE(second, seen.end());
    ASSERT_EQ(second - seen.begin(), 30) << "every block of the first pass is classified";
    EXPECT_NE(second->ticks, 0u) << "the first pass took a speed sample";
    EXPECT_NE(second->skip, 0) << "30 fast blocks leave the thinning counter at 6";
}

}  // namespace
}  // namespace kvl::test
