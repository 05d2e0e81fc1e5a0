#pragma once
// The gate every port access of a worker passes, and the port space and event log that pass it.
//
// Suspension is cooperative: a worker parks at its gate between two port accesses, never inside
// an atomic sequence (the register writes that issue one command, one sector's data burst), and
// never while the drive is busy on a command of its own: waiting for the drive is a series of
// separate status reads. So closing the gate never waits for a drive; it waits at most for the
// access or the atomic sequence in progress. (A channel that runs each command whole inside the
// access that issues it, pass-through, is the exception: that access lasts the device's time.)
//
// A gate is closed while a one-shot command of the UI thread holds the channel (Suspend), and
// while the user has paused the worker (Pause). Break releases the worker wherever it waits: a
// paused worker goes on; a worker whose channel is held by a one-shot command goes on without
// the channel, its accesses cut off (they do not reach the drive) until the command ends.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "ata/port_space.h"
#include "base/event_log.h"

namespace kvl {

class UiHandOff;

class WorkerGate {
public:
    // ---- worker side
    // Before a port access. False: the access is cut off (released by Break while a one-shot
    // command holds the channel) and must not reach the drive.
    bool Enter();
    void Leave();
    // An atomic sequence: parks at its start only; accesses inside it pass.
    bool BeginAtomic();
    void EndAtomic();
    // A park point outside any access (before painting a block).
    void Checkpoint();
    // Around a log line: waits while paused, and while a one-shot command holds the channel
    // even after a Break, so that no line of the worker lands among the command's rows.
    // Returns how many times the channel was taken from the worker so far.
    uint64_t BeginLog();
    void EndLog() { Leave(); }
    // The worker's synchronized step on the UI thread; call it outside an atomic sequence.
    bool RunOnUiAndWait(UiHandOff& handOff, std::function<void()> step);
    // Waits for a timer wake or a resume not yet taken (or a Break release). Stays while closed.
    void WaitForTick();
    // True while the worker's accesses are cut off (see Enter).
    bool CutOff() const;
    // Runs on the worker's thread each time it parks for a pause, once per pause, before it
    // waits: the worker shows where it stopped.
    void SetOnPause(std::function<void()> onPause);

    // ---- owner side (the UI thread)
    void Suspend();
    void Resume();
    void Pause();
    void Continue();
    // Returns once the worker is parked, waits for its timer or for the UI, or is between two
    // accesses outside an atomic sequence (it parks at its next access then). Never waits for
    // the drive.
    void WaitQuiet();
    bool Closed() const;
    bool Paused() const;
    // How many times a one-shot command took the channel from the worker.
    uint64_t Suspensions() const;
    // Break: wake the worker wherever it waits; it stays released until Reset.
    void Release();
    bool Released() const;
    // A fresh worker starts with an open, unreleased gate (closed again when `suspended`).
    void Reset(bool suspended);
    void Finished();
    // The worker's thread still runs (it may outlive its alive flag after Break All).
    bool Running() const;

    // ---- timer side: wakes a worker in WaitForTick.
    void Tick();

    // For tests and diagnostics: the worker waits at the gate (parked or for its timer).
    bool Parked() const;
    // How often the gate has been closed or opened (a suspension or a pause, and its end). A wait
    // of the worker that tells time by the clock compares it, to leave out a stretch in which
    // the worker was held.
    uint64_t Switches() const { return switches_.load(std::memory_order_relaxed); }

private:
    bool BlockedLocked() const { return suspended_ || (paused_ && !released_); }
    // After any change of suspended_, paused_ or released_.
    void UpdateOpenLocked() { open_.store(!suspended_ && !paused_ && !released_); }
    // Parks until `done`; runs the pause hook when a pause is noticed meanwhile.
    template <class Done>
    void ParkUntil(std::unique_lock<std::mutex>& lock, Done done);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool suspended_ = false;
    bool paused_ = false;
    bool pauseNoticed_ = false;
    bool released_ = false;
    bool parked_ = false;
    // An access of a worker at an open gate takes no lock: it announces itself in inAccess_ and
    // then looks at open_, while a suspension clears open_ and then looks at inAccess_
    // (sequentially consistent), so one of the two always sees the other.
    std::atomic<bool> open_{true};
    std::atomic<bool> inAccess_{false};
    std::atomic<int> quietWaiters_{0};  // UI threads in WaitQuiet
    int atomicDepth_ = 0;
    bool inHandOff_ = false;
    bool running_ = false;
    bool wakePending_ = false;  // a timer tick or a resume not yet taken by WaitForTick
    uint64_t suspensions_ = 0;
    std::atomic<uint64_t> switches_{0};
    std::function<void()> onPause_;
};

// A worker's port space: every access passes its gate. A cut-off access does not reach the
// drive; its reads answer 0 (not busy, no data, no error) and the port space reports CutOff
// from then on, so the primitives end their waits at once with Transport::Broken. A worker cut
// off has lost the channel for good: it was released by Break and goes on only to end.
class GatedPortSpace : public PortSpace {
public:
    GatedPortSpace(PortSpace& inner, WorkerGate& gate) : inner_(inner), gate_(gate) {}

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
    void InDiscard32(uint16_t port, size_t count) override;
    void OutZeros32(uint16_t port, size_t count) override;
    void BeginAtomic() override;
    void EndAtomic() override;
    // Cut off here (worker thread only), or the channel itself lost its drive.
    bool CutOff() const override { return cutOff_ || inner_.CutOff(); }
    uint64_t TakeCommandTicks() override { return inner_.TakeCommandTicks(); }
    bool RunsCommandsWhole() const override { return inner_.RunsCommandsWhole(); }
    bool LastCommandNotPassedOn() const override { return inner_.LastCommandNotPassedOn(); }
    // Not an access of the drive: it passes no gate; a cut-off worker knows nothing of it.
    uint64_t BusyEndsAt(uint16_t port) override { return cutOff_ ? 0 : inner_.BusyEndsAt(port); }

private:
    bool Pass(bool entered) {
        if (entered && cutOffAtomic_ == 0) return true;
        cutOff_ = true;
        return false;
    }

    PortSpace& inner_;
    WorkerGate& gate_;
    int cutOffAtomic_ = 0;  // atomic sequences begun while cut off (worker thread only)
    bool cutOff_ = false;
};

// A worker's event log: a line waits at the gate, so a paused or suspended worker writes
// nothing, and nothing of a worker lands between the rows of a one-shot command. A replacement
// replaces the worker's own row: when a one-shot command took the channel after that row, the
// last row may be the command's, so the replacement is added as a new row instead.
class GatedEventLog : public EventLog {
public:
    GatedEventLog(EventLog& inner, WorkerGate& gate)
        : inner_(inner), gate_(gate), suspensionsAtLastRow_(gate.Suspensions()) {}
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override;

private:
    EventLog& inner_;
    WorkerGate& gate_;
    uint64_t suspensionsAtLastRow_;  // worker thread only
};

}  // namespace kvl
