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
// n units are n tenths of a millisecond that really passed. Each unit sleeps up to shortly before
// its deadline and spins the rest: a thread that never sleeps is, on a loaded machine, the one
// the system preempts for other programs' threads, and a block that ends while the poller is
// off the processor is measured short.
class Delay100usSteps {
public:
    Delay100usSteps(Clock& clock, const TimeBase& time);
    void Delay();

private:
    Clock& clock_;
    uint64_t unit_;
    uint64_t deadline_;
};

// Slider positions to ticks.
uint64_t BsyTimeoutTicks(int position, const TimeBase& time);   // 1 s per step
uint64_t DrqTimeoutTicks(int position, const TimeBase& time);   // 10 ms per step
uint64_t DrdyTimeoutTicks(int position, const TimeBase& time);  // 1 s per step

}  // namespace kvl
