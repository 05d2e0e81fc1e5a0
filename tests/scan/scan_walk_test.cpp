// The walks of the scan worker over the virtual drive with exact timing.
#include <gtest/gtest.h>

#include "scan_fixture.h"

namespace kvl::test {
namespace {

using Blocks = std::vector<std::string>;

struct WalkCase {
    const char* name;
    int direction;
    const char* start;
    const char* end;
    Blocks want;
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, BlocksInOrder) {
    const WalkCase& c = GetParam();
    ScanRig rig;
    SelectScanDirection(rig.s, c.direction);
    rig.Range(c.start, c.end);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Blocks(0x40), c.want);
    EXPECT_EQ(rig.Count("***** Scan results: no warnings, no errors *****"), 1);
    EXPECT_EQ(rig.s.map.Size(), c.want.size());
    EXPECT_EQ(rig.view.bells, 1);
    EXPECT_FALSE(rig.coord.flags.ScanActive);
    EXPECT_FALSE(rig.coord.flags.ScanThreadAlive);
    EXPECT_FALSE(rig.s.display.buttons.running);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, Walk,
    testing::Values(WalkCase{"forward_partial_last", 0, "0", "1000", {"0+256", "256+256", "512+256", "768+232"}},
                    WalkCase{"forward_exact", 0, "0", "1024", {"0+256", "256+256", "512+256", "768+256"}},
                    WalkCase{"reverse", 1, "0", "1000", {"744+256", "488+256", "232+256", "0+232"}},
                    WalkCase{"reverse_from_100", 1, "100", "1000", {"744+256", "488+256", "232+256", "100+132"}},
                    WalkCase{"reverse_exact", 1, "0", "1024", {"768+256", "512+256", "256+256", "0+256"}},
                    WalkCase{"butterfly", 3, "0", "1024", {"0+256", "768+256", "256+256"}},
                    WalkCase{"one_sector", 0, "0", "0", {"0+1"}},
                    WalkCase{"block_above_range", 0, "10", "20", {"10+10"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanStart, StartLineAndSizesInTheBoxes) {
    ScanRig rig(312581808, true);
    rig.s.facts.MaxLba = 312581808;  // the passport read at start-up
    rig.Range("1%", "10G");
    ASSERT_TRUE(rig.Start());
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    EXPECT_EQ(rig.LinesFrom("Starting").at(0),
              "Starting surface scan, LBA=3125818..20971520, sequential access, timeout 10000ms");
    // A start beyond the end: the end follows it.
    rig.Range("50%", "10G");
    ASSERT_TRUE(rig.Start());
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    EXPECT_EQ(rig.LinesFrom("Starting").at(1),
              "Starting surface scan, LBA=156290904..156290905, sequential access, timeout 10000ms");
    EXPECT_EQ(rig.s.options.EndLbaText, "156290905");
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

TEST(ScanStatisticsOnAScan, FirstSpeedSampleAfterItsBlockCount) {
    // A range below 2048000 sectors samples every 26 blocks: 25 blocks end still "sensing".
    for (const auto& [blocks, sensing] : std::vector<std::pair<int, bool>>{{25, true}, {26, false}}) {
        ScanRig rig;
        rig.Range("0", std::to_string(blocks * 256));
        ASSERT_TRUE(rig.Run());
        PumpScan(rig.s, rig.host, rig.view);
        const ScanReadout& r = rig.s.display.readout;
        EXPECT_EQ(r.SpeedLed == " ?", sensing) << blocks << " " << r.SpeedLed;
        EXPECT_EQ(r.SpeedValid, !sensing) << blocks;
        EXPECT_EQ(r.ScanPercentLed, " 100");
        EXPECT_EQ(r.LbaOut, blocks * 256);
        EXPECT_EQ(r.Counters.ClassCount[0], static_cast<uint32_t>(blocks));
    }
}

}  // namespace
}  // namespace kvl::test
