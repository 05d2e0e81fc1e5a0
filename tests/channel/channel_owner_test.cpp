/*
 * Runs a scan worker thread against ChannelOwner and checks that a one-shot command from the UI
 * thread gets the drive to itself. The worker's context reaches the ports through GatedPortSpace,
 * which passes each access through coord.scanGate and then CountingPortSpace. A count that does
 * not move therefore shows the worker made no access. Tests pair SuspendWorkers with
 * ResumeWorkers, which may nest, and check how pause, timer ticks, Break, UI hand-offs and the
 * DriveCommand scope object combine with that suspension. The Machine destructor sets stop and
 * breaks the workers before joining, so a test may end with the worker still running.
 */
#include "channel/channel_owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ata/counting_port_space.h"
#include "support/expecting_port_space.h"
#include "support/ata_setup.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {
namespace {

// There is no time limit: it returns only once pred holds, yielding between checks.
template <class Pred>
void SpinUntil(Pred pred) {
    while (!pred()) std::this_thread::yield();
}

// Loads profiles/default.json from the source tree. On failure it records a non-fatal test failure
// and returns nullptr, which callers check with ASSERT_NE.
std::unique_ptr<VirtualMachine> DefaultVirtualMachine(Clock& clock) {
    MachineProfile profile;
    std::string error;
    if (!LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return std::make_unique<VirtualMachine>(profile, clock);
}

// A scan worker that loops one-block commands through its gate; optionally it waits for its
// timer or hands a step to the UI between blocks, as the real workers do.
struct Machine {
    // Declaration order matters: clock, drive and vm exist before `counted` wraps one of them, and
    // coord exists before `gated` takes its scanGate.
    VirtualClock clock{2993.12, 10};
    ScriptedPortSpace drive{&clock};
    std::unique_ptr<VirtualMachine> vm;
    // Counts every port access the worker makes once it has passed the gate. Tests compare this
    // count before and after a suspension.
    CountingPortSpace counted;
    ChannelOwner coord;
    // The worker's only route to the ports, so a closed scanGate holds every worker access.
    GatedPortSpace gated{counted, coord.scanGate};
    NullEventLog log;
    AtaContext worker;
    std::atomic<uint64_t> blocks{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> lastBlockFailed{false};
    // Counts failed commands that were not caused by a break, so a disturbed command shows up here
    // rather than as a break.
    std::atomic<int> failedBlocks{0};
    bool ignoreBreak = false;
    std::thread thread;

    enum class Between { Nothing, TimerWait, HandOff };

    // On scripted ports that always answer "ready", or on the default virtual drive.
    explicit Machine(bool virtualDrive = false)
        : vm(virtualDrive ? DefaultVirtualMachine(clock) : nullptr),
          counted(vm ? static_cast<PortSpace&>(*vm) : static_cast<PortSpace&>(drive)) {
        // 177h is the status register of the 170h channel. 50h makes every command find the
        // scripted drive ready.
        drive.Set(0x177, 0x50);
        test::WireAta(worker, gated, clock, &log);
        // The worker must start with no break pending, or its loop would end before the first
        // block.
        ClearBreakRequest(worker);
    }
    // stop and BreakWorkers release a worker that is parked, paused or waiting for the UI. The
    // join must come before the members the thread uses are destroyed.
    ~Machine() {
        stop = true;
        coord.BreakWorkers();
        if (thread.joinable()) thread.join();
    }

    void Start(Between between = Between::Nothing) {
        // The flags and WorkerStarting are set before the thread exists, so the coordinator sees a
        // running scan worker from the start.
        coord.flags.ScanActive = true;
        coord.WorkerStarting(true);
        coord.flags.ScanThreadAlive = true;
        thread = std::thread([this, between] {
            // With ignoreBreak the loop runs on after a break until stop, which models a worker
            // slow to notice it.
            while (!stop && (ignoreBreak || !BreakRequested(worker))) {
                const CommandResult r = NonDataCommand(worker, AtaCommand::Lba28(0x40, 1, 0));
                const bool ok = r.Ok();
                // A Broken transport means the command was cut off at the gate and never reached
                // the drive. It is not counted as a block or as a failure.
                if (r.transport == Transport::Broken) {
                    if (!ignoreBreak) break;
                    std::this_thread::yield();
                    continue;
                }
                if (!ok && !BreakRequested(worker)) ++failedBlocks;
                lastBlockFailed = !ok;
                ++blocks;
                // TimerWait arms ScanWaitArmed and parks until a tick. HandOff posts a step
                // through coord.handOff and waits until the UI thread runs it.
                if (between == Between::TimerWait) {
                    coord.flags.ScanWaitArmed = true;
                    coord.scanGate.WaitForTick();
                } else if (between == Between::HandOff) {
                    coord.scanGate.RunOnUiAndWait(coord.handOff, [this] { ++uiSteps; });
                }
            }
            // Cleared before WorkerFinished, so tests that join the thread see the flag false and
            // the gate no longer running.
            coord.flags.ScanThreadAlive = false;
            coord.WorkerFinished(true);
        });
        // Start returns only after the first block, so every test begins with the worker active.
        SpinUntil([&] { return blocks > 0; });
    }
    std::atomic<int> uiSteps{0};

    // Gives a wrongly running worker the chance to touch the ports; never needed for passing.
    static void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
};

// With no worker running, SuspendWorkers closes neither gate and leaves the wait flags untouched.
TEST(WorkerCoordination, WithoutWorkersBothOperationsDoNothing) {
    ChannelOwner c;
    c.SuspendWorkers();
    EXPECT_FALSE(c.scanGate.Closed());
    EXPECT_FALSE(c.seekGate.Closed());
    EXPECT_FALSE(c.flags.ScanWaitArmed);
    c.ResumeWorkers();
    EXPECT_FALSE(c.flags.ScanWaitArmed);
    EXPECT_FALSE(c.flags.SeekWaitArmed);
}

TEST(WorkerCoordination, SuspendedWorkerMakesNoPortAccessUntilResume) {
    Machine m;
    m.Start();
    // Each round waits for a new block after resuming, so the next suspension always meets a
    // running worker.
    for (int round = 0; round < 20; ++round) {
        m.coord.SuspendWorkers();
        const uint64_t before = m.counted.count;
        // The one-shot command of the UI thread owns the ports now.
        m.drive.ClearLog();
        Machine::Linger();
        EXPECT_EQ(m.counted.count, before) << "round " << round;
        m.coord.ResumeWorkers();
        const uint64_t blocks = m.blocks;
        SpinUntil([&] { return m.blocks > blocks; });
    }
    EXPECT_FALSE(m.lastBlockFailed);
}

TEST(WorkerCoordination, OneShotPassportsBetweenTheWorkersCommandsOnTheVirtualDrive) {
    Machine m(true);
    ASSERT_NE(m.vm, nullptr);
    m.Start();
    // The UI thread's own context on the same drive, outside the worker's gate.
    MemoryEventLog uiLog;
    AtaContext ui;
    // Wired straight to the virtual machine, not through `gated`, so the passport's own accesses
    // never change m.counted.
    test::WireAta(ui, *m.vm, m.clock, &uiLog);
    // Notes the worker's access count each time the read shows something: at its start and
    // at its end, both inside the button's suspension.
    struct WatchingView : PassportView {
        CountingPortSpace* counted = nullptr;
        std::vector<uint64_t> seen;
        void ShowPassportRows(const std::vector<PassportRow>&) override { seen.push_back(counted->count); }
    } view;
    view.counted = &m.counted;
    PassportState st;
    PassportOptions opt;
    // Passing &m.coord is what makes PASSBtnClick suspend and resume the worker by itself.
    PassportContext pc{ui, st, opt, &view, nullptr, &m.coord};
    for (int round = 0; round < 10; ++round) {
        const uint64_t blocks = m.blocks;
        // Each round waits for a fresh block, so the passport always starts while the worker is
        // mid-run.
        SpinUntil([&] { return m.blocks > blocks; });
        view.seen.clear();
        ASSERT_TRUE(PASSBtnClick(pc)) << "round " << round;  // suspends and resumes by itself
        EXPECT_EQ(st.passport.Model, "KVL VIRTUAL 160GB");
        ASSERT_EQ(view.seen.size(), 2u);
        // The two counts are taken at the passport's first and last display. Equal counts mean the
        // worker made no access while the passport ran.
        EXPECT_EQ(view.seen[0], view.seen[1]) << "the worker touched the drive during the passport";
    }
    m.stop = true;
    m.thread.join();
    // Stopping and joining before this check means every block the worker sent has been counted.
    EXPECT_EQ(m.failedBlocks, 0) << "no worker command was disturbed by a passport";
}

// The same suspension check as the scripted-port test, on the virtual drive's state machine.
TEST(WorkerCoordination, NoWorkerAccessWhileAOneShotCommandHoldsTheVirtualDrive) {
    Machine m(true);
    ASSERT_NE(m.vm, nullptr);
    m.Start();
    for (int round = 0; round < 10; ++round) {
        m.coord.SuspendWorkers();
        const uint64_t before = m.counted.count;
        Machine::Linger();
        EXPECT_EQ(m.counted.count, before) << "round " << round;
        m.coord.ResumeWorkers();
        const uint64_t blocks = m.blocks;
        SpinUntil([&] { return m.blocks > blocks; });
    }
    m.stop = true;
    m.thread.join();
    EXPECT_EQ(m.failedBlocks, 0);
}

TEST(WorkerCoordination, NestedBracketsResumeOnlyAtTheOutermost) {
    Machine m;
    m.Start();
    m.coord.SuspendWorkers();
    m.coord.SuspendWorkers();
    const uint64_t before = m.counted.count;
    // After the inner ResumeWorkers the depth is still 1, so the gate stays closed. Only the outer
    // resume lets the worker reach the ports again.
    m.coord.ResumeWorkers();
    Machine::Linger();
    EXPECT_EQ(m.counted.count, before);
    EXPECT_TRUE(m.coord.scanGate.Closed());
    m.coord.ResumeWorkers();
    SpinUntil([&] { return m.counted.count > before; });
}

TEST(WorkerCoordination, PausedScanIsNotResumedByAOneShotCommand) {
    Machine m;
    m.Start();
    // A paused scan has its own hold. A one-shot command's resume must not lift it or re-arm the
    // timer wait; only ContinueScan does.
    m.coord.PauseScan();
    m.coord.SuspendWorkers();
    m.coord.ResumeWorkers();
    EXPECT_FALSE(m.coord.flags.ScanWaitArmed);
    const uint64_t before = m.counted.count;
    Machine::Linger();
    EXPECT_EQ(m.counted.count, before);
    EXPECT_TRUE(m.coord.scanGate.Closed());
    m.coord.ContinueScan();
    SpinUntil([&] { return m.counted.count > before; });
}

// A worker's "row, then its replacement" keeps both its row and the rows of a one-shot command
// that took the channel in between; without one in between, the replacement replaces.
TEST(WorkerCoordination, AWorkersReplacementNeverOverwritesAOneShotCommandsRow) {
    WorkerGate gate;
    MemoryEventLog shown;
    GatedEventLog worker(shown, gate);

    worker.AddLogLine("LBA 100 try REMAP...", false, kLogPlain);
    worker.AddLogLine("LBA 100 try REMAP... complete", true, kLogOk);
    worker.AddLogLine("LBA 200 try REMAP...", false, kLogPlain);
    gate.Suspend();
    shown.AddLogLine("Get passport...", false, kLogStep);
    shown.AddLogLine("Get passport... OK", true, kLogOk);
    gate.Resume();
    worker.AddLogLine("LBA 200 try REMAP... complete", true, kLogOk);
    worker.AddLogLine("LBA 300 try REMAP...", false, kLogPlain);
    worker.AddLogLine("LBA 300 try REMAP... Error", true, kLogError);

    std::vector<std::string> texts;
    for (const LogRow& row : shown.Rows()) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"LBA 100 try REMAP... complete", "LBA 200 try REMAP...",
                                               "Get passport... OK", "LBA 200 try REMAP... complete",
                                               "LBA 300 try REMAP... Error"}));
}

// Each tick lets exactly one block through. The loop checks this three times before testing the
// suspension.
TEST(WorkerCoordination, WaitFlagFollowsSuspendAndResume) {
    Machine m;
    m.Start(Machine::Between::TimerWait);
    // The worker waits for its timer between blocks; each tick lets one block through.
    for (int i = 0; i < 3; ++i) {
        SpinUntil([&] { return m.coord.flags.ScanWaitArmed.load(); });
        const uint64_t b = m.blocks;
        m.coord.ScanTimerTick();
        SpinUntil([&] { return m.blocks > b; });
    }
    SpinUntil([&] { return m.coord.flags.ScanWaitArmed.load(); });
    m.coord.SuspendWorkers();
    // Suspending disarms the timer wait, so a tick that arrives then returns false and lets
    // nothing through.
    EXPECT_FALSE(m.coord.flags.ScanWaitArmed);
    const uint64_t before = m.counted.count;
    EXPECT_FALSE(m.coord.ScanTimerTick()) << "a tick must not count while the worker is suspended";
    Machine::Linger();
    EXPECT_EQ(m.counted.count, before);
    m.coord.ResumeWorkers();
    // ResumeWorkers re-arms the wait and also releases the waiting worker itself, without a tick.
    // The next tick then counts again.
    EXPECT_TRUE(m.coord.flags.ScanWaitArmed);
    // The resume itself lets the waiting worker go on, and the next tick counts again.
    SpinUntil([&] { return m.counted.count > before; });
    const uint64_t b = m.blocks;
    EXPECT_TRUE(m.coord.ScanTimerTick());
    SpinUntil([&] { return m.blocks > b; });
}

TEST(WorkerCoordination, BreakReachesAParkedWorkerWithoutTouchingThePorts) {
    Machine m;
    m.Start();
    m.coord.SuspendWorkers();
    // Waits until the worker is actually parked at the gate, so the break is tested against a held
    // thread.
    SpinUntil([&] { return m.coord.scanGate.Parked(); });
    const uint64_t before = m.counted.count;
    // The break flag is set before BreakWorkers, so the released worker sees it at its loop test
    // and exits without another command.
    m.worker.brk.BreakRequested = true;
    m.coord.BreakWorkers();
    m.thread.join();
    EXPECT_EQ(m.counted.count, before);
    EXPECT_FALSE(m.coord.flags.ScanThreadAlive);
    // Balances the SuspendWorkers call, so the suspension depth returns to zero before the fixture
    // is destroyed.
    m.coord.ResumeWorkers();
}

// Released by Break while a one-shot command holds the channel, the worker's commands end at
// once as broken, not as a drive error, and reach nothing; released with the channel free, they
// still reach the drive.
TEST(WorkerCoordination, AWorkerCutOffByBreakGetsBrokenCommandsNotDriveErrors) {
    using Command = CommandResult (*)(AtaContext&);
    const std::pair<const char*, Command> commands[] = {
        {"non-data", [](AtaContext& a) { return NonDataCommand(a, AtaCommand::Lba28(0x40, 1, 0)); }},
        {"read", [](AtaContext& a) { return ReadSector(a, 0); }},
        {"write", [](AtaContext& a) { return WriteSectorVerified(a, 0); }},
    };
    for (const auto& [name, command] : commands) {
        for (const bool held : {true, false}) {
            SCOPED_TRACE(std::string(name) + (held ? " cut off" : " released"));
            Machine m;
            m.drive.Set(0x177, 0x58);  // ready with data, no error
            // Reset(held) then Release sets the gate up as if Break had released the worker. With
            // held true, the channel counts as cut off and no access gets through.
            m.coord.scanGate.Reset(held);
            m.coord.scanGate.Release();
            const uint64_t t0 = m.clock.ReadTsc();
            const CommandResult r = command(m.worker);
            if (held) {
                EXPECT_EQ(r.transport, Transport::Broken);
                EXPECT_FALSE(r.DeviceError());
                EXPECT_EQ(m.counted.count, 0u);
                EXPECT_TRUE(ChannelCutOff(m.worker));
                // The clock is virtual and stands still, so taking less than DrqTimeout shows no
                // wait ran to its end. Later waits on the cut-off context fail at once:
                // WaitNotBusy returns -1 and WaitDrq returns false.
                EXPECT_LT(m.clock.ReadTsc() - t0, m.worker.ch.DrqTimeout);  // no wait ran its course
                EXPECT_EQ(WaitNotBusy(m.worker), -1);
                EXPECT_FALSE(WaitDrq(m.worker));
            } else {
                EXPECT_EQ(r.transport, Transport::Reached);
                EXPECT_GT(m.counted.count, 0u);
                EXPECT_FALSE(ChannelCutOff(m.worker));
            }
            // Marks the worker's run on the gate as over before the Machine is destroyed.
            m.coord.scanGate.Finished();
        }
    }
}

TEST(WorkerCoordination, AWorkerFinishingAfterBreakAllIsHeldToo) {
    Machine m;
    m.ignoreBreak = true;  // a worker that takes its time to notice the break
    m.Start();
    m.worker.brk.BreakRequested = true;
    m.coord.BreakWorkers();
    // Clearing both flags copies what Break All does. Yet the gate still reports Running, and
    // SuspendWorkers must still hold the late worker.
    m.coord.flags.ScanThreadAlive = false;  // Break All clears the flag at once
    m.coord.flags.ScanActive = false;
    ASSERT_TRUE(m.coord.scanGate.Running());
    m.coord.SuspendWorkers();
    const uint64_t before = m.counted.count;
    Machine::Linger();
    EXPECT_EQ(m.counted.count, before);
    m.coord.ResumeWorkers();
    m.stop = true;
    m.thread.join();
    // Running goes false only once the worker thread has called WorkerFinished.
    EXPECT_FALSE(m.coord.scanGate.Running());
}

// A paused worker waiting for its timer is released by BreakWorkers and the thread ends.
TEST(WorkerCoordination, BreakReachesAPausedWorker) {
    Machine m;
    m.Start(Machine::Between::TimerWait);
    m.coord.PauseScan();
    m.worker.brk.BreakRequested = true;
    m.coord.BreakWorkers();
    m.thread.join();
    EXPECT_FALSE(m.coord.flags.ScanThreadAlive);
}

TEST(WorkerCoordination, WorkerWaitingForTheUiDoesNotDeadlockSuspend) {
    Machine m;
    m.Start(Machine::Between::HandOff);
    SpinUntil([&] { return m.coord.handOff.PendingCount() == 1; });
    // SuspendWorkers must return even though the worker is blocked on a step this thread has not
    // yet run.
    m.coord.SuspendWorkers();  // must return although the worker waits for this thread
    // The one-shot command's waits process events: the worker's step must not run nested.
    EXPECT_EQ(m.coord.handOff.RunPending(), 0);
    const uint64_t before = m.counted.count;
    Machine::Linger();
    EXPECT_EQ(m.counted.count, before);
    m.coord.ResumeWorkers();
    EXPECT_EQ(m.coord.handOff.RunPending(), 1);
    SpinUntil([&] { return m.coord.handOff.PendingCount() == 1; });
    EXPECT_EQ(m.uiSteps, 1);
    // Runs the last posted step, so the worker is not left blocked on the UI thread when the
    // Machine is destroyed.
    m.coord.handOff.RunPending();
}

TEST(WorkerCoordination, BreakReachesAWorkerWaitingForTheUi) {
    Machine m;
    m.Start(Machine::Between::HandOff);
    SpinUntil([&] { return m.coord.handOff.PendingCount() == 1; });
    m.worker.brk.BreakRequested = true;
    m.coord.BreakWorkers();
    m.thread.join();
    // The break ends the worker's wait without running its pending UI step.
    EXPECT_EQ(m.uiSteps, 0);
}

TEST(DriveCommand, OneDriveCommandAtATime) {
    ChannelOwner channel;
    int closes = 0;
    {
        // The first DriveCommand takes the channel and suspends the workers to depth 1.
        DriveCommand outer(channel);
        ASSERT_TRUE(outer);
        EXPECT_EQ(channel.SuspendDepth(), 1);
        // A click processed inside the first command's wait.
        DriveCommand inner(channel);
        EXPECT_FALSE(inner);
        EXPECT_EQ(channel.SuspendDepth(), 1);
        EXPECT_TRUE(channel.ShouldSkipTick());
        EXPECT_FALSE(channel.RequestClose([&] { ++closes; }));
        EXPECT_EQ(closes, 0);
    }
    EXPECT_EQ(closes, 1) << "the deferred close runs when the command ends";
    EXPECT_EQ(channel.SuspendDepth(), 0);
    EXPECT_FALSE(channel.ShouldSkipTick());
    // With no command running, RequestClose runs the close at once and returns true.
    EXPECT_TRUE(channel.RequestClose([&] { ++closes; }));
    // Workers::Run takes the channel without suspending the workers, so the depth stays 0.
    DriveCommand again(channel, DriveCommand::Workers::Run);
    EXPECT_TRUE(again);
    EXPECT_EQ(channel.SuspendDepth(), 0);
}

TEST(DriveCommand, SuspendsARunningWorkerForTheWholeCommand) {
    Machine m;
    m.Start();
    uint64_t before = 0;
    {
        // Holding the command for the whole scope keeps the worker's access count frozen. Once it
        // is destroyed, the worker continues.
        DriveCommand g(m.coord);
        before = m.counted.count;
        Machine::Linger();
        EXPECT_EQ(m.counted.count, before);
    }
    SpinUntil([&] { return m.counted.count > before; });
}

}  // namespace
}  // namespace kvl
