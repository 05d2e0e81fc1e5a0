// The user's side of the scan: refusals, Break All, Pause, the loop test and the jumps.
#include <gtest/gtest.h>

#include <chrono>

#include "scan_fixture.h"

namespace kvl::test {
namespace {

// A named setup that makes Start fail, and the log line that refusal must leave.
struct RefusalCase {
    const char* name;
    void (*setup)(ScanRig&);
    const char* line;  // the last log line ("" when the refusal writes none of its own)
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Every refusal must leave things as before the click: no "Starting" line, no worker, ScanActive
// clear, the buttons back to idle with setup and the real-time check enabled, and no command
// written to the drive.
TEST_P(Refusals, LeaveTheScanIdle) {
    const RefusalCase& c = GetParam();
    ScanRig rig;
    rig.Range("0", "1000");
    c.setup(rig);
    EXPECT_FALSE(rig.Start());
    if (*c.line) {
        EXPECT_EQ(rig.log.LastText(), c.line);
    }
    EXPECT_TRUE(rig.LinesFrom("Starting").empty());
    EXPECT_FALSE(rig.s.WorkerRunning());
    EXPECT_FALSE(rig.coord.flags.ScanActive);
    EXPECT_FALSE(rig.s.display.buttons.running);
    EXPECT_TRUE(rig.s.display.buttons.setupEnabled);
    EXPECT_TRUE(rig.s.display.buttons.rtChkEnabled);
    EXPECT_TRUE(rig.Written().empty());
}

// Bad numbers end in "Wrong block size" or "Wrong LBA value". Over 256 sectors a block is refused
// in 28-bit mode, and LBA 268435456 = 2^28 is the first sector that 28-bit addressing cannot
// reach.
INSTANTIATE_TEST_SUITE_P(
    Scan, Refusals,
    testing::Values(
        RefusalCase{"not_ready", [](ScanRig& r) { r.Hang({0}); NonDataCommand(r.ata, AtaCommand::Lba28(0x40, 1, 0)); },
                    "Waiting of readiness... Drive not ready!"},
        RefusalCase{"passport_fails", [](ScanRig& r) { r.host.passportOk = false; }, ""},
        // With the drive's power off the registers do not hold what is written.
        RefusalCase{"registers_do_not_echo", [](ScanRig& r) { r.PowerOff(); r.ata.ignoreDrdy = true; },
                    "Port 170h error, scan failed"},
        RefusalCase{"end_zero", [](ScanRig& r) { r.host.rewriteEnd = "0"; }, "End LBA=0, Scan terminated"},
        RefusalCase{"no_lba", [](ScanRig& r) { r.host.lbaSupported = false; },
                    "This drive not support LBA, scan terminated"},
        RefusalCase{"block_not_a_number", [](ScanRig& r) { r.s.options.BlockSizeText = "2x6"; },
                    "Wrong block size \"2x6\", scan terminated"},
        RefusalCase{"block_above_256_in_28_bit", [](ScanRig& r) { r.s.options.BlockSizeText = "512"; },
                    "Wrong block size \"512\", scan terminated"},
        RefusalCase{"lba_too_big", [](ScanRig& r) { r.s.options.EndLbaText = "99999999999999999999"; },
                    "Wrong LBA value, scan terminated"},
        // No drive has more than 2^48 sectors: the range is refused, never summed.
        RefusalCase{"end_beyond_48_bit", [](ScanRig& r) { r.Range("1000", "9223372036854775807"); },
                    "Wrong LBA value, scan terminated"},
        RefusalCase{"start_beyond_48_bit", [](ScanRig& r) { r.Range("281474976710657", "1000"); },
                    "Wrong LBA value, scan terminated"},
        RefusalCase{"write_not_confirmed", [](ScanRig& r) { ScanRWGrpClick(r.s, ScanOp::Write); r.host.answer = false;
                        // The host answers no to the overwrite question, and the refusal writes no
                        // line of its own.
                        EndScanVarBoxChange(r.s, EndAction::LoopTest); }, ""},
        RefusalCase{"write_beyond_28_bit", [](ScanRig& r) { ScanRWGrpClick(r.s, ScanOp::Write);
                        // The drive's maxLba 0x10000100 = 268435712 lies above 2^28, and the
                        // range's end 268435457 passes it, so writing that range is refused.
                        r.host.maxLba = 0x10000100; r.Range("268435000", "268435457"); },
                    "LBA 268435456 needs 48-bit addressing, write scan terminated"},
        RefusalCase{"remap_beyond_28_bit", [](ScanRig& r) { ScRemapGroupClick(r.s, BadBlockAction::Remap);
                        // Remapping writes too, so it meets the same 28-bit limit and the same
                        // "write scan" line.
                        r.host.maxLba = 0x10000100; r.Range("268435000", "268435457"); },
                    "LBA 268435456 needs 48-bit addressing, write scan terminated"}),
    [](const auto& info) { return std::string(info.param.name); });

// The confirmation comes after the passport read: the end box's new 5000 makes the question name
// sectors 0..4999. A refused confirmation also drops the loop test back to EndOfTest.
TEST(ScanStart, WriteConfirmationNamesTheRangeAfterThePassport) {
    ScanRig rig;
    ScanRWGrpClick(rig.s, ScanOp::Write);
    EndScanVarBoxChange(rig.s, EndAction::LoopTest);
    rig.host.answer = false;
    rig.host.rewriteEnd = "5000";  // the passport read put the drive's size into the box
    rig.Range("0", "1000");
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.host.confirmations, 1);
    EXPECT_EQ(rig.host.lastRange, "Sectors 0..4999 will be overwritten.");
    EXPECT_EQ(rig.s.options.AtEnd, EndAction::EndOfTest);
}

TEST(ScanStart, VerifyBeyond28BitAndBigBlocksWith48BitStart) {
    // A verify across 2^28 only reads, so the range refused for writing runs here.
    ScanRig rig(400000000, false);
    rig.Range("268435000", "268435457");
    EXPECT_TRUE(rig.Run());  // reading wraps nothing away: allowed
    ScanRig big(100000, true);
    // With 48-bit addressing a 1024-sector block is allowed. The 2048-sector range takes two READ
    // VERIFY EXT (0x42) commands of 1024 sectors each, written as "lba+count".
    big.Range("0", "2048", "1024");
    ASSERT_TRUE(big.Run());
    EXPECT_EQ(big.Blocks(0x42), (std::vector<std::string>{"0+1024", "1024+1024"}));
}

TEST(ScanControl, PauseBreakAndTheFifthPause) {
    ScanRig rig(2000000);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    // Five pause and resume pairs, then a sixth pause that Break ends, hence 6 pause lines and 5
    // resumptions.
    for (int i = 0; i < 5; ++i) {
        PauseBtnClick(rig.s, rig.view);
        EXPECT_TRUE(rig.coord.flags.ScanPaused);
        EXPECT_TRUE(rig.s.display.buttons.paused);
        PauseBtnClick(rig.s, rig.view);
    }
    PauseBtnClick(rig.s, rig.view);
    // Parked: the map stands still while paused (the block in flight when the click came may
    // still be recorded).
    const uint64_t cells = rig.s.map.Size();
    // 20 ms for any block still in flight to be recorded; the map may grow by at most one cell.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(rig.s.map.Size(), cells + 1);
    BreakBtnClick(rig.s, rig.host, rig.view);
    BreakBtnClick(rig.s, rig.host, rig.view);  // the second click does nothing
    rig.Finish();
    EXPECT_EQ(rig.LinesFrom("Surface scan paused").size(), 6u);
    EXPECT_EQ(rig.LinesFrom("Surface scan resumption").size(), 5u);
    EXPECT_EQ(rig.Count("[Offtop] Затрахал своими паузами!"), 1);
    const auto lines = rig.Lines();
    // The joke line appears exactly once, right after a pause line.
    auto offtop = std::find(lines.begin(), lines.end(), "[Offtop] Затрахал своими паузами!");
    ASSERT_NE(offtop, lines.end());
    EXPECT_EQ(*(offtop - 1), "Surface scan paused");
    EXPECT_EQ(rig.Count("Command interrupted by user!"), 1);
    EXPECT_EQ(lines.back().rfind("***** Scan results: ", 0), 0u);
    // The whole range is 2000000 / 16 = 125000 blocks, so fewer cells shows Break ended the scan
    // early.
    EXPECT_LT(rig.s.map.Size(), 125000u);
    EXPECT_FALSE(rig.coord.flags.ScanThreadAlive);
    EXPECT_FALSE(rig.s.display.buttons.running);
}

TEST(ScanControl, BreakStopsTheWorkerEvenWhenTheNextCommandClearsTheRequest) {
    ScanRig rig(2000000);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    BreakBtnClick(rig.s, rig.host, rig.view);
    // Clears the break request as the next one-shot command would; the worker must still stop.
    ClearBreakRequest(rig.ata);  // a one-shot command starts at once
    rig.s.WaitForWorker();
    EXPECT_LT(rig.s.map.Size(), 125000u);
    // A new start waits for the old worker: its results line comes before the new start line.
    ASSERT_TRUE(rig.Start());
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    const auto lines = rig.Lines();
    std::vector<std::string> order;
    for (const auto& l : lines) {
        if (l.rfind("Starting", 0) == 0) order.push_back("start");
        if (l.rfind("*****", 0) == 0) order.push_back("results");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"start", "results", "start", "results"}));
}

// Three passes of 0..1000 with 256-sector blocks: 0, 256, 512 and 768, that is 4 READ VERIFY
// commands a pass and 12 in all. Every pass keeps the range confirmed at the start, although the
// end box reads 7000 by then.
TEST(ScanControl, LoopTestPassesReuseTheConfirmedRange) {
    ScanRig rig;
    rig.Range("0", "1000");
    EndScanVarBoxChange(rig.s, EndAction::LoopTest);
    rig.s.SetLoopPassLimit(3);
    ASSERT_TRUE(rig.Start());
    rig.s.options.EndLbaText = "7000";  // the box changes while the first pass runs
    rig.Finish();
    EXPECT_EQ(rig.LinesFrom("Starting"),
              (std::vector<std::string>{"Starting surface scan, LBA=0..1000, sequential access, timeout 10000ms. Try 1",
                                        "Starting surface scan, LBA=0..1000, sequential access, timeout 10000ms. Try 2",
                                        "Starting surface scan, LBA=0..1000, sequential access, timeout 10000ms. Try 3"}));
    // One results line and one bell, for the whole loop and not for each pass.
    EXPECT_EQ(rig.LinesFrom("*****").size(), 1u);
    EXPECT_EQ(rig.view.bells, 1);
    EXPECT_EQ(rig.Blocks(0x40).size(), 12u);
    EXPECT_EQ(rig.CountOf(0x10), 1);  // a pass does no drive checks of its own
    // A reset between passes 1 and 2 and between passes 2 and 3.
    EXPECT_EQ(rig.Resets(), 2);       // "Reseting between LoopScan"
}

// Direction 2 draws blocks at random and RndScTimeEditClick(1) sets a one-minute pass; at 100 ms a
// block that is about 600 blocks a pass.
TEST(ScanControl, RandomLoopPassesEachRunTheirTime) {
    ScanRig rig(1000000, false, 100);  // 100 ms a block
    SelectScanDirection(rig.s, 2);
    RndScTimeEditClick(rig.s, 1);
    rig.Range("0", "1000000");
    ASSERT_TRUE(rig.RunPasses(2));
    const auto verifies = rig.Blocks(0x40);
    // About 600 blocks in each one-minute pass, every one inside the range.
    EXPECT_GT(rig.s.map.Size(), 500u);
    EXPECT_GT(verifies.size(), 1000u);
    for (const SentCommand& c : rig.Sent()) {
        if (c.regs.command == 0x40) {
            // A drawn block never runs past the end of the range.
            EXPECT_LE(c.lba + c.count, 1000000);
        }
    }
}

// A range of 2^34 sectors read with READ VERIFY EXT; a draw above 2^33 shows the draws are not cut
// to 32 bits.
TEST(ScanControl, RandomDrawsCoverRangesAbove32Bits) {
    ScanRig rig(int64_t{1} << 34, true, 100);
    SelectScanDirection(rig.s, 2);
    RndScTimeEditClick(rig.s, 1);
    rig.Range("0", std::to_string(int64_t{1} << 34));
    ASSERT_TRUE(rig.Run());
    int64_t highest = 0;
    for (const SentCommand& c : rig.Sent()) {
        if (c.regs.command == 0x42) highest = std::max(highest, c.lba);
    }
    EXPECT_GT(highest, int64_t{1} << 33);
}

struct JumpCase {
    const char* name;
    ScanDirection dir;
    int64_t cur, bflyLow, bflyHigh;
    JumpKind kind;
    int64_t wantCur, wantLow, wantHigh;
    char mark;  // '>' '<' or ' '
};

class Jumps : public testing::TestWithParam<JumpCase> {};

// Jumps of 2000 (big) and 100 (small) sectors in a range 0..100000 of 256-sector blocks. Every
// case returns false and sets MapScrambled.
TEST_P(Jumps, MoveAndClamp) {
    const JumpCase& c = GetParam();
    ScanState st;
    st.StartLba = 0;
    st.EndLba = 100000;
    st.BlockSize = 256;
    st.BigJumpStep = 2000;
    st.SmallJumpStep = 100;
    st.Direction = c.dir;
    st.CurLba = c.cur;
    st.BflyLow = c.bflyLow;
    st.BflyHigh = c.bflyHigh;
    // 99744 is EndLba minus BlockSize, the last LBA a jump may land on, and the middle is 49872.
    st.BflyMid = (0 + 99744) / 2;
    EXPECT_FALSE(ApplyJumpToState(st, JumpRequest{c.kind, false}));
    EXPECT_EQ(st.CurLba, c.wantCur);
    EXPECT_EQ(st.BflyLow, c.wantLow);
    EXPECT_EQ(st.BflyHigh, c.wantHigh);
    EXPECT_EQ(st.JumpedForward ? '>' : st.JumpedBack ? '<' : ' ', c.mark);
    EXPECT_TRUE(st.MapScrambled);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, Jumps,
    testing::Values(
        JumpCase{"forward", ScanDirection::Forward, 5000, 0, 0, JumpKind::BigForward, 7000, 0, 0, '>'},
        JumpCase{"forward_near_end_does_nothing", ScanDirection::Forward, 98000, 0, 0, JumpKind::BigForward, 98000, 0, 0, ' '},
        JumpCase{"back_clamps_to_start", ScanDirection::Forward, 1000, 0, 0, JumpKind::BigBack, 0, 0, 0, '<'},
        JumpCase{"back", ScanDirection::Reverse, 50000, 0, 0, JumpKind::BigBack, 48000, 0, 0, '<'},
        JumpCase{"small_up_at_end_still_marks", ScanDirection::Forward, 99700, 0, 0, JumpKind::SmallUp, 99700, 0, 0, '>'},
        JumpCase{"small_down_clamps", ScanDirection::Forward, 200, 0, 0, JumpKind::SmallDown, 0, 0, 0, '<'},
        JumpCase{"bfly_forward", ScanDirection::Butterfly, 0, 10000, 80000, JumpKind::BigForward, 0, 12000, 78000, '>'},
        JumpCase{"bfly_forward_stops_before_middle", ScanDirection::Butterfly, 0, 48000, 51000, JumpKind::BigForward, 0, 48000,
                 51000, ' '},
        JumpCase{"bfly_back_clamps_high_end", ScanDirection::Butterfly, 0, 3000, 99000, JumpKind::BigBack, 0, 1000, 99744, '<'},
        JumpCase{"bfly_back_near_start_marks_only", ScanDirection::Butterfly, 0, 1500, 90000, JumpKind::BigBack, 0, 1500,
                 90000, '<'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanControl, JumpDuringAScanMarksTheNextBlock) {
    ScanRig rig(2000000);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    while (rig.s.map.Size() < 10) std::this_thread::yield();
    PauseBtnClick(rig.s, rig.view);
    // The '>' cell's index in the map is also the index of the READ VERIFY that followed the jump.
    JumpForKey(rig.s, rig.view, 8);  // continues the paused scan, then jumps 40000 sectors
    EXPECT_FALSE(rig.s.display.buttons.paused);
    const uint64_t after = rig.s.map.Size() + 3;
    while (rig.s.map.Size() < after) std::this_thread::yield();
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    const std::string map = rig.Map();
    ASSERT_EQ(std::count(map.begin(), map.end(), '>'), 1);
    const size_t k = map.find('>');
    std::vector<int64_t> lbas;
    for (const SentCommand& c : rig.Sent()) {
        if (c.regs.command == 0x40) lbas.push_back(c.lba);
    }
    ASSERT_GT(lbas.size(), k);
    // One 16-sector block's step plus the 40000-sector jump.
    EXPECT_EQ(lbas[k] - lbas[k - 1], 16 + 40000);
    // The jump's resume writes the same resumption line as a Pause click would.
    EXPECT_EQ(rig.Count("Surface scan resumption"), 1);
}

TEST(ScanControl, UpAndDownTradePlacesWhenSwapped) {
    for (bool swap : {false, true}) {
        ScanRig rig(2000000);
        rig.s.options.SwapUpDownKeys = swap;
        rig.s.options.AutoRepeatJumps = false;
        rig.Range("0", "2000000", "16");
        ASSERT_TRUE(rig.Start());
        while (rig.s.map.Size() < 10) std::this_thread::yield();
        PauseBtnClick(rig.s, rig.view);
        // Key 1 jumps forward, or back once the up and down keys are swapped.
        QnKeyDown(rig.s, 1);
        QnKeyUp(rig.s, rig.view);  // without auto-repeat the release jumps once
        const uint64_t after = rig.s.map.Size() + 3;
        while (rig.s.map.Size() < after) std::this_thread::yield();
        BreakBtnClick(rig.s, rig.host, rig.view);
        rig.Finish();
        const std::string map = rig.Map();
        EXPECT_EQ(std::count(map.begin(), map.end(), swap ? '<' : '>'), 1) << swap;
    }
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

TEST(ScanControl, SeekStartEndsTheScanWithoutResults) {
    ScanRig rig(2000000);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    while (rig.s.map.Size() < 10) std::this_thread::yield();
    // The scan has stopped before this call returns, as the checks made ahead of Finish show.
    TerminateScanForSeek(rig.s, rig.view);
    EXPECT_FALSE(rig.s.WorkerRunning());
    EXPECT_FALSE(rig.coord.flags.ScanActive);
    EXPECT_FALSE(rig.coord.flags.ScanThreadAlive);
    rig.Finish();
    EXPECT_EQ(rig.log.LastText(), "Scan was terminated by Seek!");
    // A scan ended by Seek writes no results line.
    EXPECT_TRUE(rig.LinesFrom("*****").empty());
}

TEST(ScanControl, CountersResetDuringAScan) {
    ScanRig rig(2000000);
    // The block at LBA 32 is made slow, about 300 ms.
    rig.Slow(32, 300);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    while (rig.s.map.Size() < 10) std::this_thread::yield();
    ScanClrListBtnClick(rig.s, rig.view);
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    // The slow block 2 counted before the reset: the results know nothing of it.
    EXPECT_EQ(rig.s.state.Counters.ClassCount[4], 0u);
    EXPECT_EQ(rig.s.state.Counters.WarningCount, 0u);
    // The warning line was already logged before the reset cleared the counters.
    EXPECT_EQ(rig.Count("Warning! Block start at 32 = 301 ms"), 1);
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

TEST(ScanOptions, HandlersKeepTheOptionsConsistent) {
    ScanRig rig;
    ScanOptions& o = rig.s.options;
    // Choosing Remap sets a 1000 ms timeout. The probe forces Ignore, locks the group and sets 250
    // ms; turning it off unlocks the group and sets 10000 ms, and Erase sets 200 ms.
    ScRemapGroupClick(rig.s, BadBlockAction::Remap);
    EXPECT_EQ(o.TimeoutMs, 1000u);
    ScDftChkClick(rig.s, true);  // the probe takes the action back to "Ignore" and locks it
    EXPECT_EQ(o.Action, BadBlockAction::Ignore);
    EXPECT_FALSE(o.RemapGroupEnabled);
    EXPECT_EQ(o.TimeoutMs, 250u);
    ScDftChkClick(rig.s, false);
    EXPECT_TRUE(o.RemapGroupEnabled);
    EXPECT_EQ(o.TimeoutMs, 10000u);
    ScRemapGroupClick(rig.s, BadBlockAction::Erase);
    EXPECT_EQ(o.TimeoutMs, 200u);
    ScanRWGrpClick(rig.s, ScanOp::Write);  // writing: no probe, long writing possible, no action
    EXPECT_FALSE(o.DefectoscopeEnabled);
    EXPECT_TRUE(o.LongWriteEnabled);
    EXPECT_EQ(o.Action, BadBlockAction::Ignore);
    EXPECT_FALSE(o.RemapGroupEnabled);
    EnLwChkClick(rig.s, true);
    // Going from Write to Read turns long writing off and disables it.
    ScanRWGrpClick(rig.s, ScanOp::Read);
    EXPECT_FALSE(o.LongWrite);
    EXPECT_FALSE(o.LongWriteEnabled);
    ScanRWGrpClick(rig.s, ScanOp::Verify);
    EXPECT_TRUE(o.DefectoscopeEnabled);
    ScRemapGroupClick(rig.s, BadBlockAction::Restore);
    EXPECT_EQ(o.TimeoutMs, 250u);
    o.OnlyNonDestructive = true;
    // Non-destructive only: Write is refused and the operation stays Verify.
    ScanRWGrpClick(rig.s, ScanOp::Write);
    EXPECT_EQ(o.Op, ScanOp::Verify);
    rig.s.facts.MaxLba = 12345;
    MaxLbaButtonClick(rig.s);
    o.StartLbaText = "77";
    // After MaxLbaButtonClick with MaxLba 12345, and Button3Click, the boxes read 0..12345
    // whatever the start box held before.
    Button3Click(rig.s);
    EXPECT_EQ(o.EndLbaText, "12345");
    EXPECT_EQ(o.StartLbaText, "0");
}

TEST(ScanOptions, DirectionChangesScaleTheBounds) {
    ScanRig rig;
    // The random direction shows the track bar and scales the bounds: label 4 becomes "1.2s" and
    // T[4] 12000. Going back to forward restores "600".
    DirectionLook look = SelectScanDirection(rig.s, 2);
    EXPECT_TRUE(look.trackBarVisible);
    EXPECT_EQ(rig.s.bounds.Labels[4], "1.2s");
    EXPECT_EQ(rig.s.bounds.T[4], 12000);
    look = SelectScanDirection(rig.s, 3);
    EXPECT_FALSE(look.lbaOut1Zero);
    look = SelectScanDirection(rig.s, 5);  // start-up: back to forward
    EXPECT_EQ(look.direction, ScanDirection::Forward);
    EXPECT_EQ(rig.s.bounds.Labels[4], "600");
    EXPECT_TRUE(rig.s.display.readout.MapScrambled);
}

TEST(ScanControl, AutoRepeatJumpsOnlyOnTheTimer) {
    ScanRig rig(2000000);
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    // Key down starts the repeat timer; a jump comes only on a tick while the key is still held.
    QnKeyDown(rig.s, 8);
    EXPECT_TRUE(rig.s.pad.BtnTimerOn);
    QnKeyUp(rig.s, rig.view);  // a tap shorter than the interval: no jump
    EXPECT_FALSE(rig.s.controls.HasJumps());
    QnKeyDown(rig.s, 8);
    BtnTimerTimer(rig.s, rig.view);  // held for one interval: one jump
    QnKeyUp(rig.s, rig.view);
    BtnTimerTimer(rig.s, rig.view);  // released: the timer does nothing more
    const uint64_t after = rig.s.map.Size() + 3;
    while (rig.s.map.Size() < after) std::this_thread::yield();
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    const std::string map = rig.Map();
    // One tick while the key was held gives exactly one forward mark.
    EXPECT_EQ(std::count(map.begin(), map.end(), '>'), 1);
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

TEST(ScanControl, AStartRightAfterAnEndDoesNotWaitForTheNewWorker) {
    ScanRig rig;
    rig.Range("0", "1024");
    ASSERT_TRUE(rig.Start());
    // The first worker has ended, but its end has not yet been pumped.
    rig.s.WaitForWorker();  // ended, its end not pumped yet
    rig.Range("0", "2000000", "16");
    ASSERT_TRUE(rig.Start());
    while (rig.s.map.Size() < 10) std::this_thread::yield();
    // Pumping must finish the old scan's end without waiting on the worker started after it.
    PumpScan(rig.s, rig.host, rig.view);  // must return at once: the new worker runs on
    EXPECT_TRUE(rig.s.WorkerRunning());
    EXPECT_TRUE(rig.s.display.buttons.running);
    BreakBtnClick(rig.s, rig.host, rig.view);
    rig.Finish();
    EXPECT_EQ(rig.view.bells, 1);
    // Both scans write their results line, but only one bell rings.
    EXPECT_EQ(rig.LinesFrom("*****").size(), 2u);
}

}  // namespace
}  // namespace kvl::test
