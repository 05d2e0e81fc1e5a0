// The walks of the scan worker over the virtual drive with exact timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "scan_fixture.h"

namespace kvl::test {
namespace {

using Blocks = std::vector<std::string>;

// One row of the walk table: `direction` is the value handed to SelectScanDirection, and `want`
// lists the verify blocks (opcode 0x40) expected in the order sent, each written as "first
// LBA+sector count".
struct WalkCase {
    const char* name;
    int direction;
    const char* start;
    const char* end;
    Blocks want;
};

class Walk : public testing::TestWithParam<WalkCase> {};

// Runs each row's scan to the end, then checks the verify blocks in order, one map entry per
// block, a single clean results line, one bell, and that the channel and worker flags and the
// running button are all cleared.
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

// Blocks are 256 sectors and the end is exclusive, so 0..1000 gives three full blocks and a last
// block of 1000-768=232. Reverse runs from the end: 1000-256=744, then 488 and 232, and the rest
// (0+232, or 232-100=132 from LBA 100) comes last. An equal start and end ("0".."0") still reads
// one sector. A block bigger than the range is cut to it (10..20 gives 10+10).
INSTANTIATE_TEST_SUITE_P(
    Scan, Walk,
    testing::Values(WalkCase{"forward_partial_last", 0, "0", "1000", {"0+256", "256+256", "512+256", "768+232"}},
                    WalkCase{"forward_exact", 0, "0", "1024", {"0+256", "256+256", "512+256", "768+256"}},
                    WalkCase{"reverse", 1, "0", "1000", {"744+256", "488+256", "232+256", "0+232"}},
                    WalkCase{"reverse_from_100", 1, "100", "1000", {"744+256", "488+256", "232+256", "100+132"}},
                    WalkCase{"reverse_exact", 1, "0", "1024", {"768+256", "512+256", "256+256", "0+256"}},
                    WalkCase{"butterfly", 3, "0", "1024", {"0+256", "768+256", "256+256", "512+256"}},
                    WalkCase{"one_sector", 0, "0", "0", {"0+1"}},
                    WalkCase{"block_above_range", 0, "10", "20", {"10+10"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The butterfly walk alternates between the range's two ends and meets in the middle: every
// sector of the range is read exactly once, with odd, even and partial block counts.
TEST(ButterflyWalk, ReadsEverySectorOnce) {
    // `block` is text because Range takes the block size as its third string argument.
    struct Case {
        int64_t start, end;
        const char* block;
    };
    // 1024 and 1280 give even and odd counts of whole blocks (4 and 5). 1000, 100..1000 and 65613
    // end in a partial block. 7..20 by 5 is 13 sectors, or 5+5+3. 0..1 is a single sector.
    for (const Case c : {Case{0, 1024, "256"}, Case{0, 1280, "256"}, Case{0, 1000, "256"}, Case{100, 1000, "256"},
                         Case{0, 4096, "256"}, Case{0, 65613, "256"}, Case{7, 20, "5"}, Case{0, 1, "256"}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " by " + c.block);
        ScanRig rig;
        SelectScanDirection(rig.s, 3);
        rig.Range(std::to_string(c.start), std::to_string(c.end), c.block);
        ASSERT_TRUE(rig.Run());
        // One counter per sector of the range, indexed from the start, so a sector at offset n
        // from c.start lands in reads[n].
        std::vector<int> reads(static_cast<size_t>(c.end - c.start), 0);
        std::vector<int64_t> starts;
        for (const SentCommand& cmd : rig.Sent()) {
            // Resets and any command other than verify are not part of the walk.
            if (cmd.reset || cmd.regs.command != 0x40) continue;
            starts.push_back(cmd.lba);
            for (int64_t n = cmd.lba; n < cmd.lba + cmd.count; ++n) {
                ASSERT_TRUE(n >= c.start && n < c.end) << n;
                ++reads[static_cast<size_t>(n - c.start)];
            }
        }
        // The range length equals the number of sectors read exactly once only if no sector was
        // missed or read twice.
        EXPECT_EQ(std::count(reads.begin(), reads.end(), 1), c.end - c.start);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], c.start);
        // The jump to the far end shows only when more than two blocks fit. For 0..1024 by 256,
        // 1024 > 512 so the second block starts at 768. For 7..20 by 5, 13 > 10 gives 15.
        if (c.end - c.start > 2 * std::stoll(c.block)) {
            EXPECT_EQ(starts[1], c.end - std::stoll(c.block));  // then the block at the end
        }
        EXPECT_EQ(rig.Count("***** Scan results: no warnings, no errors *****"), 1);
    }
}

// On a channel without 48-bit addressing, no block, probe or read reaches the drive with an LBA
// cut to 28 bits: the first one that does not fit is refused with its line and the scan ends.
TEST(ScanPast28Bits, NothingWrappedIsSent) {
    struct Case {
        const char* name;
        ScanOp op;
        bool probe;
        const char* start;
        std::set<int64_t> hang;
    };
    // 268435200 is 256 sectors below 2^28 (268435456), so the first block fits and the next one
    // would begin at 2^28. The probe case starts 128 below it and sets its hang sector past 2^28.
    for (const Case& c : {Case{"read", ScanOp::Read, false, "268435200", {}},
                          Case{"verify", ScanOp::Verify, false, "268435200", {}},
                          Case{"probe", ScanOp::Verify, true, "268435328", {268435500}}}) {
        SCOPED_TRACE(c.name);
        // A drive of 300000000 sectors, larger than 28-bit addressing reaches, on a channel
        // without 48-bit support.
        ScanRig rig(300000000, false);
        ScanRWGrpClick(rig.s, c.op);
        if (c.probe) ScDftChkClick(rig.s, true);
        rig.Hang(c.hang);
        rig.Range(c.start, "268436000");
        ASSERT_TRUE(rig.Run());
        const int64_t start = std::stoll(c.start);
        for (const SentCommand& cmd : rig.Sent()) {
            // An LBA cut to 28 bits keeps only its low bits (2^28 becomes 0), so it would fall
            // below the start. Commands whose LBA is negative carry no address and are skipped.
            if (!cmd.reset && cmd.lba >= 0) {
                EXPECT_GE(cmd.lba, start) << "wrapped: " << cmd.lba;
            }
        }
        EXPECT_EQ(rig.Count("LBA 268435456 needs 48-bit addressing: not sent"), 1);
        EXPECT_EQ(rig.LinesFrom("***** Scan results").size(), 1u);
        EXPECT_TRUE(rig.s.state.EndedByRefusal);
        EXPECT_FALSE(rig.coord.flags.ScanActive);
    }
}

// The sector commands the remap and the tools use: refused whole, nothing reaches the drive.
TEST(ScanPast28Bits, SectorCommandsAreRefused) {
    // 268435456 is the first LBA that needs 48 bits. 268435455 is the last one a 28-bit command
    // carries, so it goes out.
    ProgramContext p(300000000, false);
    EXPECT_EQ(ReadSector(p.ata, 268435456).transport, Transport::Refused);
    EXPECT_EQ(WriteSectorVerified(p.ata, 268435456).transport, Transport::Refused);
    EXPECT_TRUE(p.Sent().empty());
    EXPECT_TRUE(ReadSector(p.ata, 268435455).Ok());
    EXPECT_EQ(p.Sent().back().lba, 268435455);
}

TEST(ScanStart, AnEndBeyondTheDriveIsMovedToItsEnd) {
    ScanRig rig(5000);
    // On a 5000-sector drive the end 6000 is cut to 5000, so the blocks are 4000, 4256, 4512 and
    // 4768+232 (4768+232 = 5000).
    rig.Range("4000", "6000");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.s.options.EndLbaText, "5000");
    EXPECT_EQ(rig.Blocks(0x40), (Blocks{"4000+256", "4256+256", "4512+256", "4768+232"}));
    EXPECT_EQ(rig.Count("***** Scan results: no warnings, no errors *****"), 1);
}

TEST(ScanStart, StartLineAndSizesInTheBoxes) {
    ScanRig rig(312581808, true);
    rig.s.facts.MaxLba = 312581808;  // the passport read at start-up
    // "1%" of 312581808 is 3125818 (3125818.08 truncated). "10G" is 10·2^30/512 = 20971520
    // sectors.
    rig.Range("1%", "10G");
    ASSERT_TRUE(rig.Start());
    // The break right after the start ends the scan, so only its start line matters here. Finish
    // then pumps it to the end.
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
        // blocks·256 sectors gives exactly that many full blocks, e.g. 26 gives 0..6656.
        rig.Range("0", std::to_string(blocks * 256));
        ASSERT_TRUE(rig.Run());
        PumpScan(rig.s, rig.host, rig.view);
        const ScanReadout& r = rig.s.display.readout;
        // While the speed is still being sensed the LED shows " ?" and SpeedValid stays false. The
        // 26th block brings the first sample.
        EXPECT_EQ(r.SpeedLed == " ?", sensing) << blocks << " " << r.SpeedLed;
        EXPECT_EQ(r.SpeedValid, !sensing) << blocks;
        EXPECT_EQ(r.ScanPercentLed, " 100");
        EXPECT_EQ(r.LbaOut, blocks * 256);
        // Every block lands in class 0, so that class counts each block once.
        EXPECT_EQ(r.Counters.ClassCount[0], static_cast<uint32_t>(blocks));
    }
}

}  // namespace
}  // namespace kvl::test
