#include "ata/time_base.h"

#include <cmath>

namespace kvl {

namespace {
// Round half to even, as the program's rounding does everywhere (default FP rounding mode).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void TimeBase::SetCpuMHz(double mhz) {
    CpuMHz = mhz;
    BusyDivisor = RoundEven(mhz * 100.0);
    TicksPer100us = RoundEven(mhz) * 100;
}

double CpuMHzFromTicks(uint64_t tickDifference) {
    return static_cast<double>(static_cast<uint32_t>(tickDifference)) / 499960.0;
}

double MeasureCpuMHz(Clock& clock, PriorityBoost& boost) {
    boost.Raise();
    clock.SleepMs(10);
    const uint64_t t0 = clock.ReadTsc();
    clock.SleepMs(500);
    const uint64_t t1 = clock.ReadTsc();
    boost.Restore();
    return CpuMHzFromTicks(t1 - t0);
}

void Delay100us(Clock& clock, const TimeBase& time) {
    clock.SpinTicks(static_cast<uint64_t>(time.TicksPer100us));
}

uint64_t BsyTimeoutTicks(int position, const TimeBase& time) {
    return static_cast<uint64_t>(static_cast<int64_t>(position) * 10000 * time.TicksPer100us);
}

uint64_t DrqTimeoutTicks(int position, const TimeBase& time) {
    return static_cast<uint64_t>(std::nearbyint(position * 10 * 10.0 * time.TicksPer100us));
}

uint64_t DrdyTimeoutTicks(int position, const TimeBase& time) {
    return static_cast<uint64_t>(static_cast<int64_t>(position) * 10000 * time.TicksPer100us);
}

}  // namespace kvl
