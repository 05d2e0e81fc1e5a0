/*
 * Implements the deterministic clock's sleep and spin on one atomic counter. Sleeps convert
 * milliseconds at the nominal rate.
 */
#include "ata/virtual_clock.h"

#include <cmath>

namespace kvl {

VirtualClock::VirtualClock(double mhz, uint64_t accessCostTicks) : mhz_(mhz), accessCost_(accessCostTicks) {}

void VirtualClock::SpinUntil(uint64_t deadline) {
    uint64_t now = ticks_.load(std::memory_order_relaxed);
    // On failure, compare_exchange reloads `now`, so a concurrent Advance past the deadline ends
    // the loop without moving the clock back.
    while (now < deadline && !ticks_.compare_exchange_weak(now, deadline, std::memory_order_relaxed)) {
    }
}

void VirtualClock::SleepMs(uint32_t ms) { Advance(TicksFromMicros(ms * 1000.0)); }

uint64_t VirtualClock::TicksFromMicros(double us) const {
    return static_cast<uint64_t>(std::llround(us * mhz_));
}

}  // namespace kvl
