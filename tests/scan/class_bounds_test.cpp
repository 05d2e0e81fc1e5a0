/*
 * Checks how the access-time class bounds are built and used. A case sets the drive timing factor,
 * applies the direction factor (doubling for random access), then applies the class thresholds for
 * polling or multimedia timing and the UDMA mode. The thresholds come out in timer units with
 * labels in milliseconds. The per-mode timing factor rules and the mapping from a measured time to
 * a class are checked as well.
 */
#include "scan/class_bounds.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// t holds the five expected thresholds in timer units, and labels the expected texts in
// milliseconds or seconds.
struct BoundsCase {
    const char* name;
    bool polling;
    bool random;
    uint16_t m;
    uint8_t udma;
    std::array<uint16_t, 5> t;
    std::array<const char*, 5> labels;
};

TEST(ClassBounds, TableOfTimersDirectionsAndDrives) {
    const BoundsCase cases[] = {
        {"polling, forward, UDMA drive", true, false, 5, 5, {50, 200, 500, 2000, 6000}, {"5", "20", "50", "200", "600"}},
        {"multimedia, forward, UDMA drive", false, false, 5, 5, {5, 20, 50, 200, 600}, {"5", "20", "50", "200", "600"}},
        {"no UDMA, M 18", true, false, 18, 0, {180, 720, 1800, 3600, 6000}, {"18", "72", "180", "360", "600"}},
        {"random doubles", true, true, 5, 5, {100, 400, 1000, 4000, 12000}, {"10", "40", "100", "400", "1.2s"}},
        {"multimedia random", false, true, 5, 2, {10, 40, 100, 400, 1200}, {"10", "40", "100", "400", "1.2s"}},
        {"UDMA 1, M 15: T4 = T5", false, false, 15, 1, {15, 60, 150, 600, 600}, {"15", "60", "150", "600", "600"}},
        {"largest: random, M 18, UDMA", true, true, 18, 1, {360, 1440, 3600, 14400, 12000}, {"36", "144", "360", "1440", "1.2s"}},
    };
    for (const auto& c : cases) {
        ClassBounds b;
        b.DriveTimingFactor = c.m;
        ApplyDirectionFactor(b, c.random);
        // The thresholds come after the direction factor; for M 5, random and polling, T1 = 5 × 2
        // × 10 = 100 units, labelled "10".
        ApplyClassThresholds(b, c.polling, c.udma);
        EXPECT_EQ(b.T, c.t) << c.name;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Labels[i], c.labels[i]) << c.name << " label " << i;
        // The polling timer counts ten units per millisecond, and the multimedia timer counts one.
        EXPECT_EQ(b.TimeUnitPerMs, c.polling ? 10 : 1) << c.name;
    }
}

TEST(ClassBounds, DirectionBackToForwardRestoresTheLabel) {
    ClassBounds b;
    ApplyDirectionFactor(b, true);
    ApplyDirectionFactor(b, false);
    EXPECT_EQ(b.DirectionFactor, 1);
    // Going back to forward access restores the last label from "1.2s" to "600".
    EXPECT_EQ(b.Labels[4], "600");
}

TEST(ClassBounds, TimingFactorRules) {
    const uint8_t modes[] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Modes 0 to 6 give falling factors from 18 to 4, and mode 7 gives 5 again.
    const uint16_t want[] = {18, 15, 12, 9, 7, 5, 4, 5};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(PassportTimingFactor(modes[i], false, 0), want[i]) << int(modes[i]);
        EXPECT_EQ(ScanStartTimingFactor(modes[i], false, 0, 0, true, true), want[i]) << int(modes[i]);
    }
    // A big drive with HPA: 3, but a Seagate keeps its UDMA value at the scan start.
    EXPECT_EQ(PassportTimingFactor(5, true, 242000001), 3);
    // The lower factor needs the flag set and a size strictly above 242000000; exactly that number
    // keeps 5.
    EXPECT_EQ(PassportTimingFactor(5, true, 242000000), 5);
    EXPECT_EQ(PassportTimingFactor(5, false, 500000000), 5);
    EXPECT_EQ(PassportTimingFactor(5, true, -1), 5) << "native max all ones counts as -1";
    EXPECT_EQ(ScanStartTimingFactor(2, true, 300000000, 5, true, true), 3);
    // With mode 2 the result is 3 when the fourth argument is 5 and mode 2's own 12 when it is 4.
    EXPECT_EQ(ScanStartTimingFactor(2, true, 300000000, 4, true, true), 12);
    // Read or write, or timings not depending on the drive: 5.
    EXPECT_EQ(ScanStartTimingFactor(0, false, 0, 0, false, true), 5);
    EXPECT_EQ(ScanStartTimingFactor(0, true, 300000000, 0, true, false), 5);
}

TEST(ClassBounds, AccessClassUsesTheFirstGreaterBound) {
    ClassBounds b;
    ApplyClassThresholds(b, true, 5);
    // The class is one more than the index of the first bound greater than the time: 49 < T1 = 50
    // gives 1, and 50 gives 2.
    EXPECT_EQ(AccessClass(b, 0), 1);
    EXPECT_EQ(AccessClass(b, 49), 1);
    EXPECT_EQ(AccessClass(b, 50), 2);
    EXPECT_EQ(AccessClass(b, 1999), 4);
    EXPECT_EQ(AccessClass(b, 5999), 5);
    // 6000 is not below any bound, so it falls in the last class, 6.
    EXPECT_EQ(AccessClass(b, 6000), 6);
}

}  // namespace
}  // namespace kvl
