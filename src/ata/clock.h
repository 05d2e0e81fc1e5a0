#pragma once
// The time base's source: a cycle counter that can be read, slept on and spun on.
// RealClock reads the processor's time-stamp counter; VirtualClock (virtual_clock.h) is
// advanced by port accesses and sleeps so that tests and the virtual drive are deterministic.
#include <cstdint>

namespace kvl {

class Clock {
public:
    virtual ~Clock() = default;
    // Current counter value in ticks.
    virtual uint64_t ReadTsc() = 0;
    // Gives up the processor for `ms` milliseconds.
    virtual void SleepMs(uint32_t ms) = 0;
    // Busy-waits until the counter has advanced by `ticks` (never sleeps).
    virtual void SpinTicks(uint64_t ticks) = 0;
    // Busy-waits until the counter reads at least `deadline`; returns at once when it already does.
    virtual void SpinUntil(uint64_t deadline) = 0;
    // The same wait, but the processor is given up for all of it except the last stretch, which
    // is spun on the counter.
    virtual void WaitUntil(uint64_t deadline) { SpinUntil(deadline); }
    // Ticks per microsecond as far as the clock itself knows (the virtual clock's configured
    // rate; the real clock's last measurement, 0 before one).
    virtual double NominalMHz() const = 0;
};

class RealClock : public Clock {
public:
    uint64_t ReadTsc() override;
    void SleepMs(uint32_t ms) override;
    void SpinTicks(uint64_t ticks) override;
    void SpinUntil(uint64_t deadline) override;
    // Sleeps until shortly before the deadline (once the rate is known), then spins.
    void WaitUntil(uint64_t deadline) override;
    double NominalMHz() const override { return mhz_; }
    void SetNominalMHz(double mhz) { mhz_ = mhz; }

private:
    double mhz_ = 0.0;
};

// Asks for real-time scheduling of the calling thread for the duration of a measurement and
// puts the old policy back afterwards. Silently does nothing where it is not permitted.
class PriorityBoost {
public:
    virtual ~PriorityBoost() = default;
    virtual void Raise() = 0;
    virtual void Restore() = 0;
};

class SchedFifoBoost : public PriorityBoost {
public:
    void Raise() override;
    void Restore() override;

private:
    bool raised_ = false;
    int oldPolicy_ = 0;
    int oldPriority_ = 0;
};

// Gives the calling thread precedence over every ordinary thread for the rest of its life, as
// a raised thread priority does on Windows: a low real-time priority (`level` 1 or 2, the higher
// one preempting the lower) where the system permits it. Returns whether it did; a thread whose
// timing is measured on the real clock asks for it, so other programs' load cannot preempt it.
// Where it is not permitted, a lower nice value is tried (not counted as precedence: ordinary
// threads still preempt the thread).
bool RaiseThreadAboveNormal(int level);

// The processor time the calling thread has used, in microseconds.
uint64_t ThreadCpuMicroseconds();

class NoPriorityBoost : public PriorityBoost {
public:
    void Raise() override {}
    void Restore() override {}
};

}  // namespace kvl
