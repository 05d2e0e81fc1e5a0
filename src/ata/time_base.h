#pragma once
// The processor-clock time base: how many counter ticks make a microsecond, the two integer
// tick units derived from it, the time-out conversions of the three sliders and the 100 us delay.
#include <cstdint>

#include "ata/clock.h"

namespace kvl {

struct TimeBase {
    double CpuMHz = 0.0;
    int32_t BusyDivisor = 1;    // ticks per 0.1 ms: Round(CpuMHz * 100)
    int32_t TicksPer100us = 0;  // Round(CpuMHz) * 100
    bool TscTimerMode = true;   // counter polling (true) or the 1 ms timer (false)

    // Sets the three clock figures from a measured frequency (round half to even).
    void SetCpuMHz(double mhz);
};

// Measures the counter's rate over a 500 ms sleep at raised priority. Only the low 32 bits of
// the tick difference count, divided by 499960.
double MeasureCpuMHz(Clock& clock, PriorityBoost& boost);

// The same division, for a given tick difference (exposed for tests of the wrap).
double CpuMHzFromTicks(uint64_t tickDifference);

// Busy-waits until the counter has advanced by TicksPer100us.
void Delay100us(Clock& clock, const TimeBase& time);

// The 0.1 ms units of a polling loop, laid on absolute deadlines of the counter: the n-th Delay
// returns once n units have passed since the start (at once when they already have). A loop that
// lost the processor inside one unit catches up in the next ones instead of losing that time, so
// n units are n tenths of a millisecond that really passed.
//
// How a unit waits depends on the thread. One of real-time priority spins on the counter: no
// ordinary thread can take its processor, while a sleep of it may end milliseconds late on a
// loaded machine (it gives the processor back between measurements instead, see the scan
// worker's GiveProcessorBack). An ordinary thread sleeps up to shortly before the deadline and
// spins the rest: one that never sleeps is the thread the system preempts for other programs'.
class Delay100usSteps {
public:
    enum class Wait { SleepThenSpin, Spin };
    Delay100usSteps(Clock& clock, const TimeBase& time, Wait wait = Wait::SleepThenSpin);
    void Delay();
    // Lays the units from now on, after a stretch the wait must not count (the worker was held).
    // `counted` units stand for the time before it.
    void Restart(int64_t counted);
    // The units the wait stands for once a look found the drive ready (see UnitsToReady).
    int64_t UnitsToReady(int64_t counted, uint64_t lastBusy, uint64_t ready) const;
    uint64_t Origin() const { return origin_; }
    // Where the n-th unit from now ends.
    uint64_t DeadlineAfter(int64_t n) const { return deadline_ + static_cast<uint64_t>(n) * unit_; }
    // Passes `n` units in one wait, with no look in between.
    void Skip(int64_t n);

private:
    Clock& clock_;
    Wait wait_;
    uint64_t unit_;
    uint64_t origin_;
    uint64_t deadline_;
};

// The units of `unit` ticks from `origin` to halfway between the last look that found the drive
// busy (`lastBusy`; `origin` when none did) and the look that found it ready (`ready`), rounded
// half up. When the looks kept to their deadlines, one unit apart from `origin` on, that is the
// number of looks that found it busy; when the waiter was off the processor between the two
// looks, the drive most likely became ready halfway through, so the time lost there is neither
// dropped nor counted whole. `counted` comes back when there is no unit.
int64_t UnitsToReady(int64_t counted, uint64_t origin, uint64_t lastBusy, uint64_t ready, uint64_t unit);

// Slider positions to ticks.
uint64_t BsyTimeoutTicks(int position, const TimeBase& time);   // 1 s per step
uint64_t DrqTimeoutTicks(int position, const TimeBase& time);   // 10 ms per step
uint64_t DrdyTimeoutTicks(int position, const TimeBase& time);  // 1 s per step

}  // namespace kvl
