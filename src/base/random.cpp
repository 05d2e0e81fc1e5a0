#include "base/random.h"

namespace kvl {

uint32_t Random::Below(uint32_t bound) {
    Step();
    return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * bound) >> 32);
}

uint64_t Random::Below64(uint64_t bound) {
    Step();
    // (seed * bound) >> 32 of the 96-bit product, from two 64-bit halves (no 128-bit type on
    // 32-bit targets).
    const uint64_t low = static_cast<uint64_t>(seed_) * static_cast<uint32_t>(bound);
    const uint64_t high = static_cast<uint64_t>(seed_) * (bound >> 32);
    return high + (low >> 32);
}

}  // namespace kvl
