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

// Slider positions to ticks.
uint64_t BsyTimeoutTicks(int position, const TimeBase& time);   // 1 s per step
uint64_t DrqTimeoutTicks(int position, const TimeBase& time);   // 10 ms per step
uint64_t DrdyTimeoutTicks(int position, const TimeBase& time);  // 1 s per step

}  // namespace kvl
