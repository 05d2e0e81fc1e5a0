#pragma once
// Coordination of the two long-running workers (surface scan, seek test) with the one-shot drive
// commands of the UI thread.
//
// Suspension is cooperative. Every port access of a worker passes through its WorkerPortGate (the
// worker's port space is a GatedPortSpace). SuspendWorkers closes the gates and returns once each
// worker is parked at its gate or provably outside a port access; from then on the worker makes
// no port access until ResumeWorkers (or Continue, for a paused scan) opens its gate again. No
// thread is ever stopped from outside.
//
// The UI hand-off: a worker runs its synchronized steps through UiStepQueue::RunOnUiAndWait. A
// worker waiting there is outside any port access, so SuspendWorkers never waits for it (no
// deadlock with a UI thread that is busy suspending). While the workers are suspended the queue
// holds its steps back, so a worker's step never runs nested inside a one-shot command's wait
// loop while that command drives the channel.
//
// Break: BreakWorkers releases a worker that is parked, paused, waiting for its timer or waiting
// in the hand-off. A released worker whose gate is still closed (a one-shot command holds the
// channel) does not touch the ports: every read answers as a drive that aborted the command
// (Status DRDY DSC DRQ ERR, Error ABRT) so its primitives end at once with a failure. The worker
// must check the break request before it records the outcome of such a command.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ata/port_space.h"
#include "shell/worker_gate.h"

namespace kvl {

// The flags that tell which worker exists and whether it is paused or waiting for its timer.
struct WorkerFlags {
    std::atomic<bool> ScanActive{false};
    std::atomic<bool> ScanThreadAlive{false};
    std::atomic<bool> ScanPaused{false};
    std::atomic<bool> ScanWaitArmed{false};
    std::atomic<bool> SeekActive{false};
    std::atomic<bool> SeekThreadAlive{false};
    std::atomic<bool> SeekWaitArmed{false};
};

// One worker's gate. Worker side: Enter/Leave around every port access, WaitForTick for the timer
// wait. UI side: Close/WaitQuiet/Open, Release for Break. Timer side: Tick.
class UiHandOff;

class WorkerPortGate {
public:
    // Worker side. Returns false (and parks no longer) when the worker was released by Break
    // while the gate is closed: the caller must not touch the ports then. Inside a command
    // scope accesses pass without parking.
    bool Enter();
    void Leave();
    // A drive command of the worker: parks at its start while the gate is closed. Returns false
    // when released by Break with the gate closed (the command must not be sent).
    bool BeginCommand();
    void EndCommand();
    // The worker's synchronized step on the UI thread. Call it outside a command.
    bool RunOnUiAndWait(UiHandOff& handOff, std::function<void()> step);
    // Waits for a timer wake or an Open of the gate not yet taken (or a Break release). Stays
    // while the gate is closed.
    void WaitForTick();

    // UI side.
    void Close();
    // Returns once the worker is parked at the gate, waiting for the UI or outside any command
    // and port access.
    void WaitQuiet();
    void Open();
    bool IsClosed() const;
    // Break: wake the worker wherever it waits; it stays released until Reset.
    void Release();
    bool Released() const;
    // A fresh worker starts with an open, unreleased gate; Finished when its thread ends.
    void Reset();
    void Finished();
    // The worker's thread still runs (it may outlive its alive flag after Break All).
    bool Running() const;

    // Timer side: wakes a worker in WaitForTick.
    void Tick();

    // For tests and diagnostics.
    bool Parked() const;
    bool InAccess() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool released_ = false;
    bool parked_ = false;
    bool inAccess_ = false;
    int commandDepth_ = 0;
    bool inHandOff_ = false;
    bool running_ = false;
    bool wakePending_ = false;  // a timer tick or an open not yet taken by WaitForTick
};

// The scope of one worker command.
class WorkerCommand {
public:
    explicit WorkerCommand(WorkerPortGate& gate) : gate_(gate), ok_(gate.BeginCommand()) {}
    ~WorkerCommand() {
        if (ok_) gate_.EndCommand();
    }
    WorkerCommand(const WorkerCommand&) = delete;
    WorkerCommand& operator=(const WorkerCommand&) = delete;
    // False: released by Break while a one-shot command holds the channel; send nothing.
    explicit operator bool() const { return ok_; }

private:
    WorkerPortGate& gate_;
    bool ok_;
};

// A port space whose every access first passes the worker's gate.
class GatedPortSpace : public PortSpace {
public:
    GatedPortSpace(PortSpace& inner, WorkerPortGate& gate, uint16_t statusPort = 0x177, uint16_t errorPort = 0x171,
                   uint16_t altStatusPort = 0x376)
        : inner_(inner), gate_(gate), statusPort_(statusPort), errorPort_(errorPort), altStatusPort_(altStatusPort) {}

    // The register ports that answer "command aborted" for a released worker.
    void SetPorts(uint16_t basePort, uint16_t ctrlPort);

    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void Out16(uint16_t port, uint16_t value) override;
    void Out32(uint16_t port, uint32_t value) override;
    void InString16(uint16_t port, uint16_t* dst, size_t count) override;
    void InString32(uint16_t port, uint32_t* dst, size_t count) override;
    void OutString16(uint16_t port, const uint16_t* src, size_t count) override;
    void OutString32(uint16_t port, const uint32_t* src, size_t count) override;

private:
    uint32_t AbortedAnswer(uint16_t port) const;

    PortSpace& inner_;
    WorkerPortGate& gate_;
    uint16_t statusPort_;
    uint16_t errorPort_;
    uint16_t altStatusPort_;
};

// Run a step on the UI thread and wait for it.
class UiHandOff {
public:
    virtual ~UiHandOff() = default;
    // Returns false when the step was not run (Break, shutdown).
    virtual bool RunOnUiAndWait(std::function<void()> step) = 0;
};

// The UI hand-off as a queue the UI thread drains. The window drains it from its event loop;
// tests drain it by hand. Held back while the workers are suspended.
class UiStepQueue : public UiHandOff {
public:
    UiStepQueue() : uiThread_(std::this_thread::get_id()) {}
    // Called on the UI thread itself the step runs at once.
    bool RunOnUiAndWait(std::function<void()> step) override;
    void SetUiThread(std::thread::id id) { uiThread_ = id; }

    // UI side: runs the steps waiting at the call unless held; returns how many ran.
    int RunPending();
    void Hold(bool held);
    bool Held() const;
    // Wakes every waiting worker without running its step; later steps are refused until
    // Reopen (a new worker starts).
    void CancelAll();
    void Reopen();
    size_t PendingCount() const;

private:
    struct Step {
        std::function<void()> fn;
        bool done = false;
        bool ran = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Step>> queue_;
    bool held_ = false;
    bool cancelled_ = false;
    std::thread::id uiThread_;
};

// The flags, the two gates and the hand-off: one per program. As a WorkerGate it is what the
// shell's one-shot commands bracket their drive access with.
class WorkerCoordinator : public WorkerGate {
public:
    void Suspend() override { SuspendWorkers(); }
    void Resume() override { ResumeWorkers(); }

    WorkerFlags flags;
    WorkerPortGate scanGate;
    WorkerPortGate seekGate;
    UiStepQueue handOff;

    // Both run on the UI thread; every one-shot command brackets its drive access with them,
    // on every path.
    void SuspendWorkers();
    void ResumeWorkers();

    // Pause / Continue of the scan: a paused scan stays parked across one-shot commands.
    void PauseScan();
    void ContinueScan();

    // A new worker starts: its gate opens fresh and the hand-off accepts steps again. The worker
    // calls WorkerFinished last thing on its thread.
    void WorkerStarting(bool scan);
    void WorkerFinished(bool scan) { (scan ? scanGate : seekGate).Finished(); }

    // Break All: releases both workers wherever they wait and cancels their hand-off steps.
    void BreakWorkers();

    // The timer callbacks: a wake counts only while the worker's wait flag is armed.
    // Returns whether the tick counted.
    bool ScanTimerTick();
    bool SeekTimerTick();

    // How deep the one-shot commands' suspension is nested (0: workers run).
    int SuspendDepth() const { return depth_; }

private:
    int depth_ = 0;  // UI thread only
};

}  // namespace kvl
