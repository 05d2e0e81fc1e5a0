#include "base/random.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// Hand-computed: seed 1, 08088406h, ... and high 32 bits of seed * bound.
TEST(Random, FirstDrawsFollowTheGenerator) {
    Random r;
    EXPECT_EQ(r.Below(100), 0u);  // seed 1: 1 * 100 >> 32 = 0
    EXPECT_EQ(r.Seed(), 1u);
    EXPECT_EQ(r.Below(100), 3u);  // seed 08088406h = 134775814: * 100 >> 32 = 3
    EXPECT_EQ(r.Seed(), 0x08088406u);
    const uint32_t third = 0x08088406u * 0x08088405u + 1u;
    EXPECT_EQ(r.Below(0xFFFFFFFFu), static_cast<uint32_t>((uint64_t{third} * 0xFFFFFFFFu) >> 32));
}

TEST(Random, WideBoundKeepsTheSequenceBelow32Bits) {
    Random narrow, wide;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(narrow.Below(123456789u), wide.Below64(123456789u));
    Random big;
    uint64_t maxSeen = 0;
    const uint64_t bound = uint64_t{8} << 32;  // a 4 TB drive's sector count
    for (int i = 0; i < 1000; ++i) {
        const uint64_t v = big.Below64(bound);
        ASSERT_LT(v, bound);
        maxSeen = std::max(maxSeen, v);
    }
    EXPECT_GT(maxSeen, bound / 2);
}

}  // namespace
}  // namespace kvl
