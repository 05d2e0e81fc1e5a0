#pragma once
// Reads one attribute's raw value out of a S.M.A.R.T. data sector, as the tests check it.
#include <cstdint>

namespace kvl::test {

// The 48-bit raw value of attribute `id` in the sector held in `sector` (256 words), -1 when absent.
inline int64_t SmartRawValue(const uint16_t* sector, uint8_t id) {
    const auto* b = reinterpret_cast<const uint8_t*>(sector);
    for (int i = 0; i < 30; ++i) {
        const uint8_t* e = b + 2 + 12 * i;
        if (e[0] != id) continue;
        int64_t raw = 0;
        for (int k = 5; k >= 0; --k) raw = raw << 8 | e[5 + k];
        return raw;
    }
    return -1;
}

}  // namespace kvl::test
