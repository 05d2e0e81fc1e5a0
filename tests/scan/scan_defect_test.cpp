// Timing classes and bad blocks of the scan worker on the virtual drive with exact timing.
#include <gtest/gtest.h>

#include "ata/counting_port_space.h"
#include "ata/forwarding_port_space.h"
#include "scan_fixture.h"

namespace kvl::test {
namespace {

// Blocks of 16 sectors; the first sector of block k is made slow by busy100us[k] (in 0.1 ms).
std::string ClassesOf(bool polling, const std::vector<uint32_t>& busy100us) {
    ScanRig rig(100000, false, 0);
    rig.ata.time.TscTimerMode = polling;
    for (size_t k = 0; k < busy100us.size(); ++k) rig.Slow(static_cast<int64_t>(k * 16), busy100us[k] / 10.0);
    rig.Range("0", std::to_string(busy100us.size() * 16), "16");
    EXPECT_TRUE(rig.Run());
    return rig.Map();
}

TEST(ScanClasses, PollingTimerCountsTenthsOfMilliseconds) {
    // Bounds 50, 200, 500, 2000, 6000 units (UDMA drive, forward, verify).
    EXPECT_EQ(ClassesOf(true, {49, 50, 199, 200, 499, 500, 1999, 2000, 5999, 6000}), "1223344556");
}

TEST(ScanClasses, MultimediaTimerCountsMilliseconds) {
    // Bounds 5, 20, 50, 200, 600 ms; the timer counts the ticks that still find the drive busy.
    EXPECT_EQ(ClassesOf(false, {40, 60, 250, 550, 2500, 3005, 7000}), "1234556");
}

// The worker loses the processor for 5 ms once while the drive is busy with the first block.
class Preempted : public ForwardingPortSpace<Preempted> {
public:
    Preempted(PortSpace& drive, VirtualClock& clock, const AtaChannel& ch)
        : ForwardingPortSpace(drive), clock_(clock), status_(ch.StatusPort), command_(static_cast<uint16_t>(ch.BasePort + 7)) {}
    void Seen(const PortAccess& a) {
        if (a.dir == PortDir::Out && a.port == command_) commandSent_ = true;
        if (a.dir == PortDir::In && a.port == status_ && commandSent_ && ++reads_ == 5) {
            clock_.Advance(clock_.TicksFromMicros(5000.0));
        }
    }

private:
    VirtualClock& clock_;
    uint16_t status_;
    uint16_t command_;
    bool commandSent_ = false;
    int reads_ = 0;
};

TEST(ScanClasses, TimeOffTheProcessorStillCounts) {
    // A 10 ms block: the 5 ms the worker was away are caught up, in either timer's units.
    for (const bool polling : {true, false}) {
        ScanRig rig(100000, false, 0);
        Preempted drive(*rig.vm, rig.clock, rig.ata.ch);
        rig.Slow(0, 10.0);
        rig.ata.io = &drive;
        rig.ata.time.TscTimerMode = polling;
        std::vector<int32_t> times;
        rig.s.onBlockTimed = [&](int64_t, int32_t t) { times.push_back(t); };
        rig.Range("0", "16", "16");
        ASSERT_TRUE(rig.Run());
        // Polling counts the polls that found the drive busy (100); the 1 ms timer the ticks
        // that did, 9 or 10 by the phase of the ticks.
        ASSERT_EQ(times.size(), 1u);
        if (polling) {
            EXPECT_EQ(times[0], 100);
        } else {
            EXPECT_GE(times[0], 9);
            EXPECT_LE(times[0], 10);
        }
    }
}

TEST(ScanClasses, SlowBlocksAreLoggedAsTheBoxesSay) {
    ScanRig rig(100000, false, 0);
    rig.Slow(16, 300);
    rig.Slow(32, 700);
    rig.Slow(48, 100);
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Map(), "1564");
    EXPECT_EQ(rig.LinesFrom("Warning!"), (std::vector<std::string>{"Warning! Block start at 16 = 300 ms",
                                                                   "Warning! Block start at 32 = 700 ms"}));
    EXPECT_EQ(rig.Count("***** Scan results: Warnings - 2, errors - 0 *****"), 1);
    EXPECT_EQ(rig.s.display.readout.Counters.ClassCount[4], 1u);
}

struct DefectCase {
    const char* name;
    BadBlockAction action;
    bool probe;
    std::set<int64_t> unc, idnf, hang;
    std::string map;                 // cells of blocks of 16 over 0..64
    std::vector<std::string> lines;  // error lines in order
    std::vector<std::string> verifies;
};

class Defects : public testing::TestWithParam<DefectCase> {};

TEST_P(Defects, LettersLinesAndPositions) {
    const DefectCase& c = GetParam();
    ScanRig rig;
    rig.Unc(c.unc);
    rig.Idnf(c.idnf);
    rig.Hang(c.hang);
    if (c.probe) ScDftChkClick(rig.s, true);
    if (c.action != BadBlockAction::Ignore) ScRemapGroupClick(rig.s, c.action);
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Map(), c.map);
    std::vector<std::string> lines;
    for (const LogRow& r : rig.log.Rows()) {
        if (r.kind == kLogError || r.text.find("try") != std::string::npos) lines.push_back(r.text);
    }
    EXPECT_EQ(lines, c.lines);
    if (!c.verifies.empty()) {
        EXPECT_EQ(rig.Blocks(0x40), c.verifies);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, Defects,
    testing::Values(
        DefectCase{"unc_and_idnf", BadBlockAction::Ignore, false, {20}, {40}, {}, "1xS1",
                   {"Block 16 Error: UNCR", "Block 32 Error: IDNF"}, {}},
        DefectCase{"timeout_after_unc", BadBlockAction::Ignore, false, {20}, {}, {33}, "1xT1",
                   {"Block 16 Error: UNCR", "Block 32 Timeout"}, {}},
        DefectCase{"probe_finds_sector", BadBlockAction::Ignore, true, {21}, {}, {}, "1N111",
                   {"Sector 21:  Error: UNCR"}, {"0+16", "16+16", "22+16", "38+16", "54+10"}},
        DefectCase{"remap", BadBlockAction::Remap, false, {19}, {}, {}, "1R111",
                   {"LBA 19 try REMAP... complete"}, {"0+16", "16+16", "19+1", "20+16", "36+16", "52+12"}},
        DefectCase{"remap_fails", BadBlockAction::Remap, false, {}, {19}, {}, "1R111",
                   {"LBA 19 try REMAP... Error"}, {"0+16", "16+16", "20+16", "36+16", "52+12"}},
        DefectCase{"remap_nothing_on_reread", BadBlockAction::Remap, false, {}, {}, {}, "1111", {}, {}},
        DefectCase{"erase", BadBlockAction::Erase, false, {20}, {}, {}, "1W11", {"Block 16 try Erase... complete"}, {}},
        DefectCase{"erase_verify_fails", BadBlockAction::Erase, false, {}, {20}, {}, "1x11",
                   {"Block 16 try Erase... Fail"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A block the drive hangs on is a time-out of the whole block time (10 s: 100,000 units of
// 0.1 ms), but on the virtual drive it is not polled out: the looks at the drive stay few.
TEST(ScanDefects, AHangTimesOutWithoutPollingTheTimeOut) {
    ScanRig rig;
    rig.Hang({33});
    CountingPortSpace counting(*rig.vm);
    rig.ata.io = &counting;
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Map(), "11T1");
    EXPECT_EQ(rig.LinesFrom("Block 32"), (std::vector<std::string>{"Block 32 Timeout"}));
    EXPECT_GT(counting.count.load(), 0u);
    EXPECT_LT(counting.count.load(), 20000u);
}

TEST(ScanDefects, RemapReallocatesTheSector) {
    ScanRig rig;
    rig.Unc({19, 50});
    ScRemapGroupClick(rig.s, BadBlockAction::Remap);
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Reallocated(), 2u);
    EXPECT_EQ(rig.Pending(), 0u);
    EXPECT_EQ(rig.Count("***** Scan results: Warnings - 0, errors - 2 *****"), 1);
}

TEST(ScanDefects, RemapWhoseVerifyFailsSaysError) {
    ScanRig rig;
    // Sector 19 is unreadable and every verify over it fails: the write goes through, the
    // read-back still fails.
    rig.Unc({19});
    rig.Fault({CommandFault::Kind::Unc, 0x40, 19});
    ScRemapGroupClick(rig.s, BadBlockAction::Remap);
    rig.Range("0", "32", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Count("LBA 19 try REMAP... Error"), 1);
    EXPECT_EQ(rig.Count("LBA 19 try REMAP... complete"), 0);
    EXPECT_EQ(rig.Written(), (std::vector<int64_t>{19}));
}

TEST(ScanDefects, TimedOutBlockResetsTheDrive) {
    ScanRig rig;
    rig.Hang({40});
    ScanTimeEditChange(rig.s, 50);
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Resets(), 1);
    EXPECT_EQ(rig.Map(), "11T1");
    EXPECT_EQ(rig.Blocks(0x40).size(), 4u);
}

TEST(ScanDefects, ReverseProbeNearTheStartFinishes) {
    ScanRig rig;
    rig.Unc({3});
    SelectScanDirection(rig.s, 1);
    ScDftChkClick(rig.s, true);
    rig.Range("0", "512");
    ASSERT_TRUE(rig.Run());
    // The probe moves the position below the start: the walk ends there, no negative block.
    EXPECT_EQ(rig.Blocks(0x40), (std::vector<std::string>{"256+256", "0+256"}));
    EXPECT_EQ(rig.Map(), "1N");
    EXPECT_EQ(rig.Count("Sector 3:  Error: UNCR"), 1);
}

TEST(ScanDefects, ReadAndWriteScansMoveTheData) {
    ScanRig rig;
    ScanRWGrpClick(rig.s, ScanOp::Read);
    rig.Unc({40});
    rig.Range("0", "64", "16");
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Blocks(0x20), (std::vector<std::string>{"0+16", "16+16", "32+16", "48+16"}));
    // Read blocks count their busy time and transfer, the whole sum in units.
    EXPECT_EQ(rig.Map(), "22x2");

    ScanRig w;
    ScanRWGrpClick(w.s, ScanOp::Write);
    w.Range("0", "40", "16");
    ASSERT_TRUE(w.Run());
    EXPECT_EQ(w.host.confirmations, 1);
    EXPECT_EQ(w.host.lastRange, "Sectors 0..39 will be overwritten.");
    EXPECT_EQ(w.Written().size(), 40u);
    EXPECT_EQ(w.LinesFrom("Starting").at(0), "Starting ERASING, LBA=0..40, sequential access, timeout 10000ms");
}

TEST(ScanDefects, LongWritingLeavesUncorrectableSectors) {
    ScanRig rig(100000, true);
    ScanRWGrpClick(rig.s, ScanOp::Write);
    EnLwChkClick(rig.s, true);
    rig.Range("0", "8", "4");
    ASSERT_TRUE(rig.Run());
    EXPECT_FALSE(rig.ata.ch.Lba48);  // long writing runs with 28-bit commands
    EXPECT_EQ(rig.Blocks(0x32), (std::vector<std::string>{"0+1", "1+1", "2+1", "3+1", "4+1", "5+1", "6+1", "7+1"}));
    EXPECT_EQ(rig.Pending(), 8u);
    EXPECT_EQ(rig.LinesFrom("Starting").at(0), "Starting Long-Writing, LBA=0..8, sequential access");
}

}  // namespace
}  // namespace kvl::test
