/*
 * Turns a measured counter rate into the integer tick units the waits use, and lays polling delays
 * on absolute counter deadlines so time spent off the processor is caught up rather than added.
 * SetCpuMHz must run before a Delay100usSteps is built, because the steps copy TicksPer100us once
 * at construction. Delay100us and the slider conversions read it on every call.
 */
#include "ata/time_base.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {
// Round half to even, as the program's rounding does everywhere (default FP rounding mode).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void TimeBase::SetCpuMHz(double mhz) {
    CpuMHz = mhz;
    // The two units round differently: at 2993.12 MHz BusyDivisor is 299312, while TicksPer100us
    // rounds the MHz first and gives 2993 * 100 = 299300.
    BusyDivisor = RoundEven(mhz * 100.0);
    TicksPer100us = RoundEven(mhz) * 100;
}

double CpuMHzFromTicks(uint64_t tickDifference) {
    // Only the low word of the difference is divided, so a rate above about 8590 MHz over the 500
    // ms span wraps and reads low.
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

// A negative TicksPer100us becomes a unit of 0, so every Delay returns at once and UnitsToReady
// hands back `counted`. deadline_ starts at origin_, so the first Delay ends one unit after
// construction.
Delay100usSteps::Delay100usSteps(Clock& clock, const TimeBase& time, Wait wait)
    : clock_(clock),
      wait_(wait),
      unit_(static_cast<uint64_t>(std::max(time.TicksPer100us, 0))),
      origin_(clock.ReadTsc()),
      deadline_(origin_) {}

void Delay100usSteps::Delay() {
    // Adding to the last deadline rather than to now makes a late wake-up shorten the next unit.
    // With a unit of 299300, a unit that ended 30 ticks late is followed by one that returns
    // 299270 ticks after that wake-up.
    deadline_ += unit_;
    if (wait_ == Wait::Spin) {
        clock_.SpinUntil(deadline_);
    } else {
        clock_.WaitUntil(deadline_);
    }
}

void Delay100usSteps::Skip(int64_t n) {
    // Skip always spins, even for a SleepThenSpin wait, and a count of 0 or less leaves the
    // deadline where it is.
    if (n <= 0) return;
    deadline_ += static_cast<uint64_t>(n) * unit_;
    clock_.SpinUntil(deadline_);
}

void Delay100usSteps::Restart(int64_t counted) {
    deadline_ = clock_.ReadTsc();
    // With counted 5 and a unit of 299300, origin_ moves back 1496500 ticks from now, so later
    // counts include those 5 units and leave out the held stretch.
    origin_ = deadline_ - static_cast<uint64_t>(std::max<int64_t>(counted, 0)) * unit_;
}

int64_t Delay100usSteps::UnitsToReady(int64_t counted, uint64_t lastBusy, uint64_t ready) const {
    return kvl::UnitsToReady(counted, origin_, lastBusy, ready, unit_);
}

int64_t UnitsToReady(int64_t counted, uint64_t origin, uint64_t lastBusy, uint64_t ready, uint64_t unit) {
    if (unit == 0) return counted;
    const uint64_t b = lastBusy > origin ? lastBusy - origin : 0;
    // A ready look earlier than lastBusy is raised to it. Example: origin 0, unit 100, lastBusy
    // 250, ready 400 gives (250 + 400 + 100) / 200 = 3, which is 3.25 rounded.
    const uint64_t r = std::max(ready > origin ? ready - origin : 0, b);
    return static_cast<int64_t>((b + r + unit) / (2 * unit));
}

namespace {
// A negative position (a damaged settings file) or tick unit gives no time-out rather than an
// endless one.
int64_t NonNegative(int64_t v) { return v < 0 ? 0 : v; }
}  // namespace

uint64_t BsyTimeoutTicks(int position, const TimeBase& time) {
    // 10000 units of 0.1 ms make 1 s per step, so position 3 at 299300 ticks gives 8979000000
    // ticks.
    return static_cast<uint64_t>(NonNegative(position) * 10000 * NonNegative(time.TicksPer100us));
}

uint64_t DrqTimeoutTicks(int position, const TimeBase& time) {
    // 10 * 10.0 units of 0.1 ms make 10 ms per step. It is computed in double and rounded half to
    // even by nearbyint.
    const double ticks = static_cast<double>(NonNegative(position)) * 10 * 10.0 *
                         static_cast<double>(NonNegative(time.TicksPer100us));
    return static_cast<uint64_t>(std::nearbyint(ticks));
}

uint64_t DrdyTimeoutTicks(int position, const TimeBase& time) {
    return static_cast<uint64_t>(NonNegative(position) * 10000 * NonNegative(time.TicksPer100us));
}

}  // namespace kvl
