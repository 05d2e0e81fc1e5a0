/*
 * Checks Random against hand-computed draws. Each draw moves the seed on first, then returns the
 * high 32 bits of the new seed times the bound; the first draw leaves seed 1 and yields 0. Below64
 * takes the same high part of the full product, so bounds above 32 bits are covered over their
 * whole range.
 */
#include "base/random.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// Hand-computed: seeds 1, 08088406h, DC6DAC1Fh, 33DC589Ch, 45DE2B0Dh, and the high 32 bits
// of seed * bound.
TEST(Random, FirstDrawsFollowTheGenerator) {
    // Worked: 08088406h is 134775814, and 134775814 × 100 / 2^32 = 3.13, so the draw is 3. Times
    // 1000000, the same seed gives 31379.
    const struct {
        uint32_t seed;
        uint32_t below100;
        uint32_t belowMillion;
    } draws[] = {
        {0x00000001u, 0, 0},
        {0x08088406u, 3, 31379},
        {0xDC6DAC1Fu, 86, 861048},
        {0x33DC589Cu, 20, 202580},
        {0x45DE2B0Du, 27, 272921},
    };
    // Both generators start fresh and draw once per row, so they go through the same seeds.
    Random hundred, million;
    for (const auto& d : draws) {
        EXPECT_EQ(hundred.Below(100), d.below100);
        EXPECT_EQ(hundred.Seed(), d.seed);
        EXPECT_EQ(million.Below(1000000), d.belowMillion);
    }
}

TEST(Random, BoundsAtTheEdges) {
    Random r;
    r.Below(7);
    EXPECT_EQ(r.Below(0xFFFFFFFFu), 134775813u);  // seed 08088406h times (2^32 - 1), high half
    // A bound of 0 or 1 yields 0, because seed × 0 and seed × 1 both stay below 2^32.
    EXPECT_EQ(r.Below(0), 0u);
    EXPECT_EQ(r.Below(1), 0u);
}

TEST(Random, DrawsAbove32BitsUseTheFullProduct) {
    // For bound 8·2^32 the result is seed × 8. Worked: seed 1 gives 8, and 134775814 × 8 gives
    // 1078206512.
    const uint64_t bound = uint64_t{8} << 32;  // a 4 TB drive's sector count
    const uint64_t expected[] = {8, 1078206512, 29585400056u, 6960628960u, 9377503336u};
    Random r;
    for (uint64_t e : expected) EXPECT_EQ(r.Below64(bound), e);
}

TEST(Random, WideBoundKeepsTheSequenceBelow32Bits) {
    Random narrow, wide;
    // For a bound below 2^32, Below64 returns the same numbers as Below.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(narrow.Below(123456789u), wide.Below64(123456789u));
    Random big;
    uint64_t maxSeen = 0;
    const uint64_t bound = uint64_t{8} << 32;  // a 4 TB drive's sector count
    for (int i = 0; i < 1000; ++i) {
        const uint64_t v = big.Below64(bound);
        ASSERT_LT(v, bound);
        maxSeen = std::max(maxSeen, v);
    }
    // Half the bound is 2^34, so a draw above it shows that results pass 32 bits.
    EXPECT_GT(maxSeen, bound / 2);
}

}  // namespace
}  // namespace kvl
