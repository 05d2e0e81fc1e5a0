#pragma once
// The scan's 1 ms periodic timer (the multimedia-timer mode). On the real clock a thread ticks on
// absolute CLOCK_MONOTONIC deadlines and wakes the worker through its gate. A tick is counted by
// the time that passed, not by the wake: a thread that woke late counts the ticks it missed, and
// a worker that woke late takes every tick counted since it last looked, so a count of ticks is
// the milliseconds that really passed while the wait was armed. On the virtual clock the wait
// itself advances virtual time to the next 1 ms deadline after Arm, so the block times are the
// same on every run; a test may still ask for the thread (it then advances virtual time by 1 ms
// per tick).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ata/clock.h"

namespace kvl {

class ChannelOwner;
class VirtualClock;

class ScanTimer {
public:
    enum class Mode { Inline, Thread };
    // Whose wait the timer counts and wakes: the scan's or the seek test's.
    enum class Worker { Scan, Seek };

    ScanTimer(Clock& clock, ChannelOwner& coord, Mode mode, Worker worker = Worker::Scan);
    ~ScanTimer();
    ScanTimer(const ScanTimer&) = delete;
    ScanTimer& operator=(const ScanTimer&) = delete;

    // Creates / kills the periodic timer (ScanTimerId).
    void Start();
    void Stop();
    bool Running() const;

    // Worker side, after it has armed its wait: Arm starts the count, WaitTicks waits for the
    // next tick (or a Break release, or the gate opening) and returns the ticks counted since
    // Arm or the previous WaitTicks (0 for a wake that was not a tick).
    void Arm();
    uint32_t WaitTicks();

    // Ticks counted while the worker's wait was armed, and ticks whose deadline passed before
    // the thread woke (each counted at the late wake).
    uint64_t CountedTicks() const { return counted_.load(); }
    uint64_t MissedTicks() const { return missed_.load(); }

    // The ticks run on real time (the thread on the real clock), so a block's count may be told
    // by the counter. On virtual time the ticks themselves move the time and their count is exact.
    bool OnRealTime() const { return mode_ == Mode::Thread && virtual_ == nullptr; }

    // The mode a clock calls for: Inline on the virtual clock, Thread on the real one.
    static Mode ModeFor(Clock& clock);

private:
    void Run();

    Clock& clock_;
    ChannelOwner& coord_;
    Mode mode_;
    Worker worker_;
    VirtualClock* virtual_;
    mutable std::mutex startStop_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> counted_{0};
    std::atomic<uint64_t> missed_{0};
    // Worker side: ticks taken so far, and where the inline count started.
    uint64_t seen_ = 0;
    uint64_t armedAt_ = 0;
    std::thread thread_;
};

}  // namespace kvl
