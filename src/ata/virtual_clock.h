#pragma once
// A clock that only moves when something happens: a port access through a port space that
// shares it costs `accessCostTicks`, a sleep advances by the asked time, a spin by its ticks
// (or up to its deadline).
// Thread-safe; the same figures come out on every run.
#include <atomic>

#include "ata/clock.h"

namespace kvl {

class VirtualClock : public Clock {
public:
    explicit VirtualClock(double mhz = 2993.12, uint64_t accessCostTicks = 0);

    uint64_t ReadTsc() override { return ticks_.load(std::memory_order_relaxed); }
    void SleepMs(uint32_t ms) override;
    void SpinTicks(uint64_t ticks) override { Advance(ticks); }
    // Moves the clock to the deadline unless it is already past it.
    void SpinUntil(uint64_t deadline) override;
    double NominalMHz() const override { return mhz_; }

    void Advance(uint64_t ticks) { ticks_.fetch_add(ticks, std::memory_order_relaxed); }
    // Called by a port space for every access it makes.
    void OnPortAccess() { Advance(accessCost_); }
    void SetAccessCost(uint64_t ticks) { accessCost_ = ticks; }
    uint64_t AccessCost() const { return accessCost_; }
    // Converts microseconds into this clock's ticks.
    uint64_t TicksFromMicros(double us) const;

private:
    double mhz_;
    uint64_t accessCost_;
    std::atomic<uint64_t> ticks_{0};
};

}  // namespace kvl
