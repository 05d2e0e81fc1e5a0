#pragma once
// The program-wide pseudo-random generator: a 32-bit linear congruential generator with a
// fixed start, so every run draws the same sequence. The random scan, the seek test and the
// random read pattern of the speed measurement share one instance.
#include <cstdint>

namespace kvl {

class Random {
public:
    // The next draw in [0, bound): the high 32 bits of seed * bound, bound taken as unsigned 32-bit.
    uint32_t Below(uint32_t bound);
    // The same formula with a 64-bit bound (the high part of the 96-bit product); for bounds
    // below 2^32 it gives exactly the sequence of Below().
    uint64_t Below64(uint64_t bound);
    uint32_t Seed() const { return seed_; }

private:
    void Step() { seed_ = seed_ * 0x08088405u + 1u; }
    uint32_t seed_ = 0;
};

}  // namespace kvl
