/*
 * Parks a worker thread at points where the UI thread can take the channel: the worker's port
 * accesses, atomic sequences, log lines, hand-off returns and timer waits all pass through this
 * gate. Suspend and Pause close it, and Resume and Continue open it. Release ends every parked
 * wait and, while the gate is suspended, cuts the worker's accesses off. Each wait goes through
 * ParkUntil, which marks the worker parked, so WaitQuiet on the suspending side returns once the
 * worker is parked, finished, in a hand-off or outside every access.
 */
#include "channel/worker_gate.h"

#include "channel/ui_hand_off.h"

namespace kvl {

template <class Done>
void WorkerGate::ParkUntil(std::unique_lock<std::mutex>& lock, Done done) {
    for (;;) {
        // The pause hook runs once per Pause, with the mutex dropped so it may call back into the
        // gate; the loop then re-checks everything from the top.
        if (paused_ && !released_ && !pauseNoticed_) {
            pauseNoticed_ = true;
            if (onPause_) {
                const std::function<void()> hook = onPause_;
                lock.unlock();
                hook();
                lock.lock();
                continue;
            }
        }
        if (done()) return;
        // Setting parked_ and notifying lets a WaitQuiet caller see that the worker has stopped at
        // a safe point.
        parked_ = true;
        cv_.notify_all();
        cv_.wait(lock);
        parked_ = false;
    }
}

bool WorkerGate::Enter() {
    // inAccess_ is stored before open_ is read, so a suspension that closes the gate and then
    // waits in WaitQuiet either sees this access or this access sees the gate closed.
    inAccess_.store(true);
    if (open_.load()) return true;
    std::unique_lock lock(mutex_);
    inAccess_.store(false);
    // A suspension may have seen this access start: it hears that it did not go on, as from
    // Leave (a cut-off access below never reaches Leave).
    if (quietWaiters_.load() > 0) cv_.notify_all();
    // Inside an atomic sequence the access passes even when the gate is closed, so a multi-access
    // sequence is never split by a suspension.
    if (atomicDepth_ == 0) {
        ParkUntil(lock, [this] { return !BlockedLocked() || released_; });
        // Suspended and then released by Break: the access is cut off rather than let through
        // while the one-shot command holds the channel.
        if (suspended_ && released_) return false;
    }
    inAccess_ = true;
    return true;
}

void WorkerGate::Leave() {
    inAccess_.store(false);
    // Only a suspension waiting for the access to end needs to hear of it; this runs on every
    // port access of a worker. A waiter counted after this look sees the access ended.
    if (quietWaiters_.load() > 0) {
        // The notify is made under the mutex, so it cannot fall between a waiter's check and its
        // wait.
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }
}

bool WorkerGate::BeginAtomic() {
    std::unique_lock lock(mutex_);
    if (atomicDepth_ == 0) {
        ParkUntil(lock, [this] { return !BlockedLocked() || released_; });
        if (suspended_ && released_) return false;
    }
    // WaitQuiet waits for atomicDepth_ to reach 0, so a suspension waits for the whole sequence to
    // finish.
    ++atomicDepth_;
    return true;
}

void WorkerGate::EndAtomic() {
    std::lock_guard lock(mutex_);
    if (atomicDepth_ > 0) --atomicDepth_;
    cv_.notify_all();
}

void WorkerGate::Checkpoint() {
    std::unique_lock lock(mutex_);
    ParkUntil(lock, [this] { return !BlockedLocked() || released_; });
}

uint64_t WorkerGate::BeginLog() {
    std::unique_lock lock(mutex_);
    // Unlike a port access, a log line is not let through by Release while suspended; it waits for
    // Resume.
    ParkUntil(lock, [this] { return !suspended_ && (!paused_ || released_); });
    inAccess_ = true;  // a suspension waits for the line to be written
    // The suspension count lets the log see whether a one-shot command could have written lines
    // since the worker's last one.
    return suspensions_;
}

bool WorkerGate::RunOnUiAndWait(UiHandOff& handOff, std::function<void()> step) {
    {
        std::lock_guard lock(mutex_);
        // WaitQuiet counts inHandOff_ as quiet, because the UI thread doing the suspension holds
        // the hand-off, so waiting for the step would never end.
        inHandOff_ = true;
        cv_.notify_all();
    }
    const bool ran = handOff.RunOnUiAndWait(std::move(step));
    std::unique_lock lock(mutex_);
    inHandOff_ = false;
    // Back from the UI while a one-shot command holds the channel: wait here, outside any access.
    ParkUntil(lock, [this] { return !BlockedLocked() || released_; });
    return ran;
}

void WorkerGate::WaitForTick() {
    std::unique_lock lock(mutex_);
    // A worker waiting for its timer is outside any access; a closed gate keeps it here until
    // the gate opens, whatever the timer does. A wake that came before the wait counts.
    ParkUntil(lock, [this] { return released_ || (!BlockedLocked() && wakePending_); });
    // The wake is consumed, so each Tick, Resume or Continue lets one wait through.
    wakePending_ = false;
}

bool WorkerGate::CutOff() const {
    std::lock_guard lock(mutex_);
    return suspended_ && released_;
}

void WorkerGate::SetOnPause(std::function<void()> onPause) {
    std::lock_guard lock(mutex_);
    onPause_ = std::move(onPause);
}

void WorkerGate::Suspend() {
    std::lock_guard lock(mutex_);
    suspended_ = true;
    ++suspensions_;
    switches_.fetch_add(1, std::memory_order_relaxed);
    UpdateOpenLocked();
    cv_.notify_all();
}

uint64_t WorkerGate::Suspensions() const {
    std::lock_guard lock(mutex_);
    return suspensions_;
}

void WorkerGate::Resume() {
    std::lock_guard lock(mutex_);
    suspended_ = false;
    switches_.fetch_add(1, std::memory_order_relaxed);
    wakePending_ = true;  // a worker that waited for its timer goes on at once
    UpdateOpenLocked();
    cv_.notify_all();
}

void WorkerGate::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    switches_.fetch_add(1, std::memory_order_relaxed);
    pauseNoticed_ = false;
    UpdateOpenLocked();
    cv_.notify_all();
}

void WorkerGate::Continue() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    switches_.fetch_add(1, std::memory_order_relaxed);
    wakePending_ = true;
    UpdateOpenLocked();
    cv_.notify_all();
}

void WorkerGate::WaitQuiet() {
    std::unique_lock lock(mutex_);
    ++quietWaiters_;
    // Quiet means finished, parked, in a hand-off, or between accesses outside any atomic
    // sequence.
    cv_.wait(lock, [this] { return !running_ || parked_ || inHandOff_ || (atomicDepth_ == 0 && !inAccess_); });
    --quietWaiters_;
}

bool WorkerGate::Closed() const {
    std::lock_guard lock(mutex_);
    return suspended_ || paused_;
}

bool WorkerGate::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void WorkerGate::Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    UpdateOpenLocked();
    cv_.notify_all();
}

bool WorkerGate::Released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void WorkerGate::Reset(bool suspended) {
    std::lock_guard lock(mutex_);
    // A worker started during a one-shot command begins suspended and runs from that command's
    // Resume.
    suspended_ = suspended;
    paused_ = false;
    pauseNoticed_ = false;
    released_ = false;
    parked_ = false;
    inAccess_ = false;
    atomicDepth_ = 0;
    inHandOff_ = false;
    running_ = true;
    wakePending_ = false;
    UpdateOpenLocked();
}

void WorkerGate::Finished() {
    std::lock_guard lock(mutex_);
    // Setting running_ false wakes a WaitQuiet for a worker that ended without parking; onPause_
    // is dropped so the next worker starts without it.
    running_ = false;
    inAccess_ = false;
    atomicDepth_ = 0;
    onPause_ = nullptr;
    cv_.notify_all();
}

bool WorkerGate::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void WorkerGate::Tick() {
    std::lock_guard lock(mutex_);
    wakePending_ = true;
    cv_.notify_all();
}

bool WorkerGate::Parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

// ---- GatedPortSpace

namespace {
// Leave() on every path out of an access.
class Access {
public:
    explicit Access(WorkerGate& gate) : gate_(gate), entered_(gate.Enter()) {}
    ~Access() {
        if (entered_) gate_.Leave();
    }
    bool entered() const { return entered_; }

private:
    WorkerGate& gate_;
    bool entered_;
};
}  // namespace

void GatedPortSpace::BeginAtomic() {
    // Once a sequence is cut off, nested Begins are counted here and never reach the gate, whose
    // depth was not raised.
    if (cutOffAtomic_ > 0 || !gate_.BeginAtomic()) {
        ++cutOffAtomic_;
        cutOff_ = true;
    }
}

void GatedPortSpace::EndAtomic() {
    // A cut-off sequence ends without calling EndAtomic, which keeps the gate's depth matched to
    // the Begins it granted.
    if (cutOffAtomic_ > 0) {
        --cutOffAtomic_;
    } else {
        gate_.EndAtomic();
    }
}

uint8_t GatedPortSpace::In8(uint16_t port) {
    Access g(gate_);
    return Pass(g.entered()) ? inner_.In8(port) : uint8_t{0};
}
uint16_t GatedPortSpace::In16(uint16_t port) {
    Access g(gate_);
    return Pass(g.entered()) ? inner_.In16(port) : uint16_t{0};
}
uint32_t GatedPortSpace::In32(uint16_t port) {
    Access g(gate_);
    return Pass(g.entered()) ? inner_.In32(port) : uint32_t{0};
}
void GatedPortSpace::Out8(uint16_t port, uint8_t value) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.Out8(port, value);
}
void GatedPortSpace::Out16(uint16_t port, uint16_t value) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.Out16(port, value);
}
void GatedPortSpace::Out32(uint16_t port, uint32_t value) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.Out32(port, value);
}
void GatedPortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) {
        inner_.InString16(port, dst, count);
    } else {
        // A refused read fills the buffer with zeros, so callers never read uninitialised words.
        for (size_t i = 0; i < count; ++i) dst[i] = 0;
    }
}
void GatedPortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) {
        inner_.InString32(port, dst, count);
    } else {
        for (size_t i = 0; i < count; ++i) dst[i] = 0;
    }
}
void GatedPortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.OutString16(port, src, count);
}
void GatedPortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.OutString32(port, src, count);
}
void GatedPortSpace::InDiscard32(uint16_t port, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.InDiscard32(port, count);
}
void GatedPortSpace::OutZeros32(uint16_t port, size_t count) {
    Access g(gate_);
    if (Pass(g.entered())) inner_.OutZeros32(port, count);
}

// ---- GatedEventLog

void GatedEventLog::AddLogLine(std::string_view text, bool replaceLast, int kind) {
    const uint64_t suspensions = gate_.BeginLog();
    // A suspension since the last line means a command may have logged in between, so this line is
    // added instead of replacing the command's line.
    if (suspensions != suspensionsAtLastRow_) replaceLast = false;
    inner_.AddLogLine(text, replaceLast, kind);
    suspensionsAtLastRow_ = suspensions;
    gate_.EndLog();
}

}  // namespace kvl
