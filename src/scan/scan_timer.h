#pragma once
// The scan's 1 ms periodic timer (the multimedia-timer mode). On the real clock a thread ticks on
// absolute CLOCK_MONOTONIC deadlines and wakes the worker through its gate. On the virtual clock
// the wait itself advances virtual time by 1 ms, so the block times are the same on every run;
// a test may still ask for the thread (it then advances virtual time by 1 ms per tick).
#include <atomic>
#include <mutex>
#include <thread>

#include "ata/clock.h"

namespace kvl {

class WorkerCoordinator;
class VirtualClock;

class ScanTimer {
public:
    enum class Mode { Inline, Thread };

    ScanTimer(Clock& clock, WorkerCoordinator& coord, Mode mode);
    ~ScanTimer();
    ScanTimer(const ScanTimer&) = delete;
    ScanTimer& operator=(const ScanTimer&) = delete;

    // Creates / kills the periodic timer (ScanTimerId).
    void Start();
    void Stop();
    bool Running() const;

    // Worker side: waits for the next tick (or a Break release).
    void WaitTick();

    // The mode a clock calls for: Inline on the virtual clock, Thread on the real one.
    static Mode ModeFor(Clock& clock);

private:
    void Run();

    Clock& clock_;
    WorkerCoordinator& coord_;
    Mode mode_;
    VirtualClock* virtual_;
    mutable std::mutex startStop_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kvl
