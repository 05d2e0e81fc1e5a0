#include "base/random.h"

namespace kvl {

uint32_t Random::Below(uint32_t bound) {
    Step();
    return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * bound) >> 32);
}

uint64_t Random::Below64(uint64_t bound) {
    Step();
    const unsigned __int128 product = static_cast<unsigned __int128>(seed_) * bound;
    return static_cast<uint64_t>(product >> 32);
}

}  // namespace kvl
