/*
 * Implements cooperative suspension of worker threads between their port accesses. Each worker's
 * GatedPortSpace wraps every port call in Enter/Leave on its WorkerPortGate, and worker commands
 * wrap BeginCommand/EndCommand. The UI thread's WorkerCoordinator closes the gates, waits in
 * WaitQuiet until each worker is parked, in a hand-off or idle, and opens the gates again on
 * resume. All of a gate's state sits under one mutex and one condition variable, and each change a
 * waiter depends on notifies all. UiStepQueue carries worker steps to the UI thread, and Break
 * releases the gates and cancels queued steps so no waiter stays blocked.
 */
#include "scan/worker_coordination.h"

namespace kvl {

// ---- WorkerPortGate ----

bool WorkerPortGate::Enter() {
    std::unique_lock lock(mutex_);
    // Inside a command, accesses pass even with the gate closed, so a started command is never
    // split; the worker parks only at BeginCommand or between commands.
    if (commandDepth_ > 0) {
        inAccess_ = true;
        return true;
    }
    if (closed_ && !released_) {
        // Notify before waiting so a UI thread in WaitQuiet sees parked_ and returns.
        parked_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !closed_ || released_; });
        parked_ = false;
    }
    // Refused only when released with the gate closed; released with the gate open, the access
    // goes ahead.
    if (closed_ && released_) return false;
    inAccess_ = true;
    return true;
}

void WorkerPortGate::Leave() {
    std::lock_guard lock(mutex_);
    inAccess_ = false;
    cv_.notify_all();
}

bool WorkerPortGate::BeginCommand() {
    std::unique_lock lock(mutex_);
    // Only the outermost command parks; a nested BeginCommand just deepens the count.
    if (commandDepth_ == 0 && closed_ && !released_) {
        parked_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !closed_ || released_; });
        parked_ = false;
    }
    // A refused outermost command leaves the depth untouched, and WorkerCommand then skips
    // EndCommand, so the count stays balanced.
    if (commandDepth_ == 0 && closed_ && released_) return false;
    ++commandDepth_;
    return true;
}

void WorkerPortGate::EndCommand() {
    std::lock_guard lock(mutex_);
    if (commandDepth_ > 0) --commandDepth_;
    cv_.notify_all();
}

bool WorkerPortGate::RunOnUiAndWait(UiHandOff& handOff, std::function<void()> step) {
    {
        std::lock_guard lock(mutex_);
        // Marking the hand-off lets WaitQuiet return while the step waits for the UI thread, which
        // may itself be the thread suspending.
        inHandOff_ = true;
        cv_.notify_all();
    }
    const bool ran = handOff.RunOnUiAndWait(std::move(step));
    std::unique_lock lock(mutex_);
    inHandOff_ = false;
    // Back from the UI while a one-shot command holds the channel: wait here, not in a command.
    if (closed_ && !released_) {
        parked_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !closed_ || released_; });
        parked_ = false;
    }
    return ran;
}

void WorkerPortGate::WaitForTick() {
    std::unique_lock lock(mutex_);
    // A worker waiting for its timer is outside any port access; a closed gate keeps it here
    // until the gate opens, whatever the timer does. A wake that came before the wait counts.
    cv_.wait(lock, [&] { return released_ || (!closed_ && wakePending_); });
    // The wake is consumed, so each tick or Open ends one wait; a release ends it without any
    // tick.
    wakePending_ = false;
}

void WorkerPortGate::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void WorkerPortGate::WaitQuiet() {
    std::unique_lock lock(mutex_);
    // Returns at once when the worker holds no command and no access, which includes a thread that
    // has finished, since Finished clears both.
    cv_.wait(lock, [this] { return parked_ || inHandOff_ || (commandDepth_ == 0 && !inAccess_); });
}

void WorkerPortGate::Open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    wakePending_ = true;  // resuming a worker that waited for its timer lets it go on at once
    cv_.notify_all();
}

bool WorkerPortGate::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void WorkerPortGate::Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
}

bool WorkerPortGate::Released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void WorkerPortGate::Reset() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    released_ = false;
    parked_ = false;
    inAccess_ = false;
    // Called from WorkerStarting before the new worker runs; it wakes no waiter.
    commandDepth_ = 0;
    inHandOff_ = false;
    running_ = true;
}

void WorkerPortGate::Finished() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Clearing the access state lets a later WaitQuiet on an ended thread return at once.
    inAccess_ = false;
    commandDepth_ = 0;
    cv_.notify_all();
}

bool WorkerPortGate::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void WorkerPortGate::Tick() {
    std::lock_guard lock(mutex_);
    wakePending_ = true;
    cv_.notify_all();
}

bool WorkerPortGate::Parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

bool WorkerPortGate::InAccess() const {
    std::lock_guard lock(mutex_);
    return inAccess_;
}

// ---- GatedPortSpace ----

namespace {
// Leave() on every path out of an access.
class GateScope {
public:
    explicit GateScope(WorkerPortGate& gate) : gate_(gate), entered_(gate.Enter()) {}
    ~GateScope() {
        if (entered_) gate_.Leave();
    }
    bool entered() const { return entered_; }

private:
    WorkerPortGate& gate_;
    bool entered_;
};
}  // namespace

void GatedPortSpace::SetPorts(uint16_t basePort, uint16_t ctrlPort) {
    // Example: base 0x170 gives status 0x177 and error 0x171, the constructor's defaults.
    statusPort_ = static_cast<uint16_t>(basePort + 7);
    errorPort_ = static_cast<uint16_t>(basePort + 1);
    altStatusPort_ = ctrlPort;
}

uint32_t GatedPortSpace::AbortedAnswer(uint16_t port) const {
    if (port == statusPort_ || port == altStatusPort_) return 0x59;  // DRDY DSC DRQ ERR
    if (port == errorPort_) return 0x04;                              // ABRT
    return 0;
}

uint8_t GatedPortSpace::In8(uint16_t port) {
    GateScope g(gate_);
    // A refused read returns the aborted answer, so a status poll ends with an error instead of
    // waiting on a drive it may not touch.
    return g.entered() ? inner_.In8(port) : static_cast<uint8_t>(AbortedAnswer(port));
}
uint16_t GatedPortSpace::In16(uint16_t port) {
    GateScope g(gate_);
    return g.entered() ? inner_.In16(port) : static_cast<uint16_t>(AbortedAnswer(port));
}
uint32_t GatedPortSpace::In32(uint16_t port) {
    GateScope g(gate_);
    return g.entered() ? inner_.In32(port) : AbortedAnswer(port);
}
void GatedPortSpace::Out8(uint16_t port, uint8_t value) {
    GateScope g(gate_);
    if (g.entered()) inner_.Out8(port, value);
}
void GatedPortSpace::Out16(uint16_t port, uint16_t value) {
    GateScope g(gate_);
    if (g.entered()) inner_.Out16(port, value);
}
void GatedPortSpace::Out32(uint16_t port, uint32_t value) {
    GateScope g(gate_);
    if (g.entered()) inner_.Out32(port, value);
}
void GatedPortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    GateScope g(gate_);
    if (g.entered()) {
        inner_.InString16(port, dst, count);
    } else {
        // A refused string read fills the buffer with zeros rather than leaving earlier contents.
        for (size_t i = 0; i < count; ++i) dst[i] = 0;
    }
}
void GatedPortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    GateScope g(gate_);
    if (g.entered()) {
        inner_.InString32(port, dst, count);
    } else {
        for (size_t i = 0; i < count; ++i) dst[i] = 0;
    }
}
void GatedPortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    GateScope g(gate_);
    if (g.entered()) inner_.OutString16(port, src, count);
}
void GatedPortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    GateScope g(gate_);
    if (g.entered()) inner_.OutString32(port, src, count);
}

// ---- UiStepQueue ----

bool UiStepQueue::RunOnUiAndWait(std::function<void()> step) {
    // On the UI thread the step runs inline; queuing it would wait for a drain that only this same
    // thread performs.
    if (std::this_thread::get_id() == uiThread_) {
        step();
        return true;
    }
    auto s = std::make_shared<Step>();
    s->fn = std::move(step);
    std::unique_lock lock(mutex_);
    // After CancelAll, steps are refused until Reopen.
    if (cancelled_) return false;
    queue_.push_back(s);
    cv_.notify_all();
    // Waits until RunPending runs the step or CancelAll marks it done unrun; ran tells which.
    cv_.wait(lock, [&] { return s->done; });
    return s->ran;
}

int UiStepQueue::RunPending() {
    int ran = 0;
    // Only the steps waiting now: a worker that posts its next step at once must not keep the
    // UI thread here.
    size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        // Example: with 2 steps queued at the call, at most 2 run, even if a worker posts a third
        // meanwhile.
        budget = queue_.size();
    }
    for (; budget > 0; --budget) {
        std::shared_ptr<Step> s;
        {
            std::lock_guard lock(mutex_);
            // Hold is checked before each step, so a Hold set mid-drain leaves the remaining steps
            // queued.
            if (held_ || queue_.empty()) return ran;
            s = queue_.front();
            queue_.pop_front();
        }
        // Runs without the queue lock, so workers can post and wait meanwhile.
        s->fn();
        {
            std::lock_guard lock(mutex_);
            s->ran = true;
            s->done = true;
        }
        cv_.notify_all();
        ++ran;
    }
    return ran;
}

void UiStepQueue::Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

bool UiStepQueue::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void UiStepQueue::CancelAll() {
    std::lock_guard lock(mutex_);
    // Marked done with ran still false, so each waiter returns false.
    for (auto& s : queue_) s->done = true;
    queue_.clear();
    cancelled_ = true;
    cv_.notify_all();
}

void UiStepQueue::Reopen() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

size_t UiStepQueue::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// ---- WorkerCoordinator ----

void WorkerCoordinator::SuspendWorkers() {
    // Only the outermost bracket acts; ResumeWorkers undoes it when the depth returns to 0.
    if (depth_++ > 0) return;  // a nested bracket: the outer one already holds the workers
    // Held first, so no worker step runs on the UI thread inside the command.
    handOff.Hold(true);
    // A worker whose alive flag Break All has cleared may still be finishing: hold it too.
    const bool scan = flags.ScanThreadAlive || scanGate.Running();
    const bool seek = flags.SeekThreadAlive || seekGate.Running();
    if (scan) {
        scanGate.Close();  // already closed when paused: nothing changes
        // Disarming makes the timer callbacks drop ticks while suspended.
        flags.ScanWaitArmed = false;
    }
    if (seek) {
        seekGate.Close();
        flags.SeekWaitArmed = false;
    }
    // Both gates close before either wait, so the two workers head for their gates at the same
    // time.
    if (scan) scanGate.WaitQuiet();
    if (seek) seekGate.WaitQuiet();
}

void WorkerCoordinator::ResumeWorkers() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    // A paused live scan stays closed and unarmed; ContinueScan opens it later.
    if (flags.ScanThreadAlive && !flags.ScanPaused) {
        flags.ScanWaitArmed = true;
        scanGate.Open();
    } else if (!flags.ScanThreadAlive) {
        scanGate.Open();  // a finishing worker (or none) may go on
    }
    // Both branches open the gate; only a live worker gets its timer wait armed.
    if (flags.SeekThreadAlive) {
        flags.SeekWaitArmed = true;
        seekGate.Open();
    } else {
        seekGate.Open();
    }
    // Queued steps are let through only after the gates are open again.
    handOff.Hold(false);
}

void WorkerCoordinator::PauseScan() {
    flags.ScanPaused = true;
    scanGate.Close();
    scanGate.WaitQuiet();
}

void WorkerCoordinator::ContinueScan() {
    flags.ScanPaused = false;
    if (depth_ == 0) scanGate.Open();  // inside a one-shot command the resume opens it
}

void WorkerCoordinator::WorkerStarting(bool scan) {
    WorkerPortGate& gate = scan ? scanGate : seekGate;
    gate.Reset();
    if (depth_ > 0) gate.Close();  // started inside a one-shot command: runs from its resume
    handOff.Reopen();
}

void WorkerCoordinator::BreakWorkers() {
    // Release wakes waiters at the gates and in WaitForTick; CancelAll wakes those in the
    // hand-off.
    scanGate.Release();
    seekGate.Release();
    handOff.CancelAll();
}

bool WorkerCoordinator::ScanTimerTick() {
    // While disarmed, a tick is dropped, not stored for later.
    if (!flags.ScanWaitArmed) return false;
    scanGate.Tick();
    return true;
}

bool WorkerCoordinator::SeekTimerTick() {
    if (!flags.SeekWaitArmed) return false;
    seekGate.Tick();
    return true;
}

}  // namespace kvl
