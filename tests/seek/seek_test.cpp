// The seek test on the virtual drive: the start and its refusals, the four modes, the average,
// the failures, the temperature watch, Break All and the end by the scan start.
#include <gtest/gtest.h>

#include <algorithm>

#include "report/session_record.h"
#include "seek_fixture.h"

namespace kvl::test {
namespace {

constexpr uint8_t kSeekCmd = 0x70, kVerify = 0x40, kVerifyExt = 0x42, kRead = 0x20, kWriteLong = 0x32,
                  kRecalibrate = 0x10, kStandby = 0xE0;

struct RefusalCase {
    const char* name;
    void (*setup)(SeekRig&);
    const char* line;  // the last log line ("" when the refusal writes none of its own)
};

class SeekRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(SeekRefusals, SendNothingAndLeaveTheTestIdle) {
    const RefusalCase& c = GetParam();
    // A 48-bit drive past 2^28 on a channel left in 28-bit mode.
    SeekRig rig(0x10000100, true);
    rig.ata.ch.Lba48 = false;
    rig.Range("0", "1000");
    c.setup(rig);
    EXPECT_FALSE(rig.Start());
    if (*c.line) {
        EXPECT_EQ(rig.log.LastText(), c.line);
        EXPECT_EQ(rig.log.Rows().back().kind, kLogError);
    }
    for (uint8_t op : {kSeekCmd, kVerify, kRead, kWriteLong}) EXPECT_TRUE(rig.Lbas(op).empty()) << +op;
    // The warning comes after the recalibration; every other refusal is before it.
    EXPECT_EQ(rig.CountOf(kRecalibrate), std::string(c.name) == "bad_declined" ? 1 : 0);
    EXPECT_FALSE(rig.s.WorkerRunning());
    EXPECT_FALSE(rig.coord.flags.SeekActive);
    EXPECT_FALSE(rig.s.display.running);
}

INSTANTIATE_TEST_SUITE_P(
    Seek, SeekRefusals,
    testing::Values(
        RefusalCase{"passport_fails", [](SeekRig& r) { r.host.passportOk = false; }, ""},
        RefusalCase{"end_zero", [](SeekRig& r) { r.Range("0", "0"); }, "End LBA=0, Seek terminated"},
        RefusalCase{"no_lba", [](SeekRig& r) { r.host.lbaSupported = false; },
                    "This drive not support LBA, seek terminated"},
        RefusalCase{"negative_start", [](SeekRig& r) { r.Range("-5", "1000"); }, "Start LBA=-5, Seek terminated"},
        RefusalCase{"not_a_number", [](SeekRig& r) { r.Range("12x", "1000"); }, "Wrong LBA value, Seek terminated"},
        RefusalCase{"bad_declined", [](SeekRig& r) { r.Range("0", "1000", SeekMode::Bad); r.host.confirm = false; }, ""},
        // 28-bit WRITE LONG would reach sectors modulo 2^28, outside the confirmed range.
        RefusalCase{"bad_beyond_28_bit", [](SeekRig& r) { r.Range("268435000", "268435457", SeekMode::Bad); },
                    "End LBA=268435457 needs 48-bit addressing, Seek terminated"},
        RefusalCase{"bad_start_beyond_28_bit", [](SeekRig& r) { r.Range("268435460", "5", SeekMode::Bad); },
                    "End LBA=268435461 needs 48-bit addressing, Seek terminated"},
        // Verify and Read go in the channel's form: without 48-bit addressing, 28-bit too.
        RefusalCase{"verify_beyond_28_bit", [](SeekRig& r) { r.Range("268435000", "268435457", SeekMode::Verify); },
                    "End LBA=268435457 needs 48-bit addressing, Seek terminated"},
        RefusalCase{"read_beyond_28_bit", [](SeekRig& r) { r.Range("0", "268435600", SeekMode::Read); },
                    "End LBA=268435600 needs 48-bit addressing, Seek terminated"},
        RefusalCase{"bad_on_a_disk_in_use", [](SeekRig& r) { r.Range("0", "1000", SeekMode::Bad);
                        r.ata.writeRefusal = "The disk is in use, nothing written"; },
                    "The disk is in use, nothing written"}),
    [](const auto& info) { return std::string(info.param.name); });

// A start or end beyond the drive is moved back to it, as the scan's: no LBA past the drive is
// chosen, and no sum of the two overflows.
TEST(SeekStart, AStartOrEndBeyondTheDriveIsMovedBack) {
    SeekRig rig;
    rig.Range("9223372036854775807", "9223372036854775807", SeekMode::Verify);
    ASSERT_TRUE(rig.Run(3));
    EXPECT_EQ(rig.s.options.StartLbaText, "99999");
    EXPECT_EQ(rig.s.options.EndLbaText, "100000");
    EXPECT_TRUE(rig.Logged("Starting seek test: 99999...100000 LBA, verify, Timeout = 50ms"));
    EXPECT_EQ(rig.Lbas(kVerify), (std::vector<int64_t>{99999, 99999, 99999}));
}

TEST(SeekStart, StartLineModeSuffixesAndTheEndPushedPastTheStart) {
    EXPECT_EQ(SeekStartLine(10, 20, 0, 50), "Starting seek test: 10...20 LBA, Timeout = 50ms");
    EXPECT_EQ(SeekStartLine(10, 20, 1, 50), "Starting seek test: 10...20 LBA, verify, Timeout = 50ms");
    EXPECT_EQ(SeekStartLine(10, 20, 2, 7), "Starting seek test: 10...20 LBA, reading, Timeout = 7ms");
    EXPECT_EQ(SeekStartLine(10, 20, 3, 50), "Starting seek test: 10...20 LBA, writing (bader!), Timeout = 50ms");
    EXPECT_EQ(SeekStartLine(10, 20, 9, 50), "Starting seek test: 10...20 LBA, unknown method, Timeout = 50ms");

    SeekRig rig;
    rig.Range("500", "400");
    ASSERT_TRUE(rig.Run(5));
    EXPECT_EQ(rig.s.options.EndLbaText, "501");
    EXPECT_TRUE(rig.Logged("Starting seek test: 500...501 LBA, Timeout = 50ms"));
    // End = start + 1: every pass seeks the start.
    EXPECT_EQ(rig.Lbas(kSeekCmd), std::vector<int64_t>(5, 500));
    EXPECT_EQ(rig.Lbas(kRecalibrate).size(), 1u);
    EXPECT_EQ(rig.host.scansEnded, 1);
}

TEST(SeekWorker, DrawsOverTheWhole64BitRangeNeverItsLastTwoLbas) {
    // A range of 2^32 + 10 sectors: keeping the low 32 bits of it would draw below 9.
    const int64_t start = 1000, end = start + (int64_t{1} << 32) + 10;
    SeekRig rig(end + 10, true);
    rig.Range(std::to_string(start), std::to_string(end), SeekMode::Verify);
    ASSERT_TRUE(rig.Run(40));
    Random expected;
    std::vector<int64_t> want;
    for (int i = 0; i < 40; ++i) want.push_back(start + static_cast<int64_t>(expected.Below64(uint64_t(end - start - 1))));
    EXPECT_EQ(rig.Lbas(kVerifyExt), want);
    EXPECT_GT(*std::max_element(want.begin(), want.end()), start + 9);

    SeekRig small;
    small.Range("100", "104", SeekMode::Verify);
    ASSERT_TRUE(small.Run(200));
    for (int64_t lba : small.Lbas(kVerify)) EXPECT_TRUE(lba >= 100 && lba <= 102) << lba;
}

TEST(SeekWorker, SeekModeClampsTo28BitsAndBecomesAVerifyUnder48Bit) {
    for (bool lba48 : {false, true}) {
        SeekRig rig(0x10000100, true);
        rig.ata.ch.Lba48 = lba48;
        rig.Range("268435500", "268435501");
        ASSERT_TRUE(rig.Run(3));
        EXPECT_EQ(rig.Lbas(lba48 ? kVerifyExt : kSeekCmd), std::vector<int64_t>(3, 0x0FFFFFFF)) << lba48;
    }
}

TEST(SeekWorker, AverageEvery64PassesInBothTimerModes) {
    for (bool tsc : {true, false}) {
        SeekRig rig(100000, false, 3.0);
        rig.ata.time.TscTimerMode = tsc;
        rig.Range("0", "100000", SeekMode::Read);
        ASSERT_TRUE(rig.Run(64 * 3));
        EXPECT_EQ(rig.s.display.averages, 3u) << tsc;
        // Polling counts the drive's 3 ms to 0.1 ms; the 1 ms timer counts the ticks that found
        // the drive busy (the one at 3 ms finds it ready).
        EXPECT_EQ(rig.s.display.timeLed, tsc ? "3.0 ms" : "2.0 ms") << tsc;
        EXPECT_EQ(rig.Lbas(kRead).size(), 192u);
        EXPECT_FALSE(rig.s.display.running);
        EXPECT_TRUE(rig.s.display.badItemEnabled);
        EXPECT_TRUE(rig.s.display.rtChkEnabled);
        EXPECT_FALSE(rig.coord.flags.SeekThreadAlive);
        EXPECT_FALSE(rig.coord.flags.SeekActive);
        EXPECT_FALSE(rig.s.Timer().Running());
    }
}

TEST(SeekWorker, TimeOutChangedWhileRunningTakesEffectAfter64Passes) {
    SeekRig rig(100000, false, 3.0);
    rig.s.options.TimeoutMs = 50;
    rig.Range("0", "100000", SeekMode::Verify);
    ASSERT_TRUE(rig.Start());
    SeekTioEditChange(rig.s, 5);
    // The drive takes 3 ms, then 6 ms from the 70th pass on: over the new 5 ms time-out.
    while (rig.s.state.PassesTried < 70) std::this_thread::yield();
    rig.Drive([](AtaDevice& d) { d.media.MakeSlow({0, 100000, 3.0}); });
    rig.Finish();
    ASSERT_GE(rig.s.state.Passes, 64u);
    EXPECT_EQ(rig.s.state.SeekFailure, 1);
    bool timedOut = false;
    for (const std::string& l : rig.Lines()) timedOut |= l.rfind("Seek timeout error! (LBA ", 0) == 0;
    EXPECT_TRUE(timedOut);
}

TEST(SeekWorker, ANewEndOfTheRangeIsTakenBetweenTwoPasses) {
    SeekRig rig;
    rig.Range("0", "100000", SeekMode::Verify);
    ASSERT_TRUE(rig.Start());
    while (rig.s.state.PassesTried < 20) std::this_thread::yield();
    SetRunningSeekEnd(rig.s, 10);
    const uint64_t set = rig.s.state.PassesTried;
    while (rig.s.state.PassesTried < set + 200) std::this_thread::yield();
    rig.ata.brk.BreakRequested = true;
    BreakSeek(rig.s, rig.view);
    rig.Finish();
    const std::vector<int64_t> lbas = rig.Lbas(kVerify);
    for (size_t i = lbas.size() - 100; i < lbas.size(); ++i) EXPECT_LE(lbas[i], 8) << i;
}

// A one-shot command that moves the end (the host protected area) parks the worker wherever it
// is: no command after it goes past the new end, whatever access the worker was parked at.
TEST(SeekWorker, AnEndMovedWhileParkedIsNeverPassed) {
    SeekRig rig;
    rig.Range("0", "100000", SeekMode::Verify);
    ASSERT_TRUE(rig.Start());
    struct Park {
        size_t sent;  // commands the drive had been sent when the end moved
        int64_t end;
    };
    std::vector<Park> parks;
    int64_t end = 100000;
    for (int i = 0; i < 200; ++i) {
        const uint64_t passes = rig.s.state.PassesTried;
        while (rig.s.state.PassesTried < passes + 3) std::this_thread::yield();
        DriveCommand command(rig.coord);
        ASSERT_TRUE(command.Acquired());
        end -= 400;
        SetRunningSeekEnd(rig.s, end);
        parks.push_back({rig.Sent().size(), end});
    }
    rig.ata.brk.BreakRequested = true;
    BreakSeek(rig.s, rig.view);
    rig.Finish();
    EXPECT_EQ(rig.s.state.SeekFailure, 0);
    const std::vector<SentCommand> sent = rig.Sent();
    for (size_t p = 0; p < parks.size(); ++p) {
        const size_t until = p + 1 < parks.size() ? parks[p + 1].sent : sent.size();
        for (size_t k = parks[p].sent; k < until; ++k) {
            if (sent[k].reset || sent[k].regs.command != kVerify) continue;
            ASSERT_LT(sent[k].lba, parks[p].end - 1) << "after park " << p;
        }
    }
}

TEST(SeekWorker, FailuresRingStopTheDriveAndNameTheLba) {
    struct Case {
        SeekMode mode;
        bool hang;
        const char* prefix;
    };
    for (const Case& c : {Case{SeekMode::Verify, true, "Seek timeout error! (LBA "},
                          Case{SeekMode::Read, false, "Seek unknown error! (LBA "}}) {
        SeekRig rig;
        rig.Range("0", "100000", c.mode);
        const uint8_t op = c.mode == SeekMode::Verify ? kVerify : kRead;
        rig.Fault({c.hang ? CommandFault::Kind::Hang : CommandFault::Kind::Unc, op, -1, 5, 1});
        ASSERT_TRUE(rig.Run(0));
        const std::vector<int64_t> lbas = rig.Lbas(op);
        ASSERT_EQ(lbas.size(), 6u);
        const std::string line = c.prefix + std::to_string(lbas.back()) + ")";
        EXPECT_EQ(rig.KindOf(line), kLogError) << line;
        EXPECT_EQ(rig.view.bells, 1);
        // The spindle is stopped; a drive still hung is not ready for it.
        EXPECT_EQ(rig.CountOf(kStandby), c.hang ? 0 : 1);
        EXPECT_FALSE(rig.s.display.running);
        EXPECT_EQ(rig.s.state.SeekFailure, c.hang ? 1 : 2);
    }
}

// What the drive report keeps of a run: the range, mode, passes and their average, the
// temperatures of the start and the watch, and a failure with its LBA and letter.
TEST(SeekReport, ARunKeepsItsAverageTemperaturesAndFailure) {
    SeekRig rig(100000, false, 3.0);
    rig.ata.time.TscTimerMode = true;
    rig.host.smart = true;
    rig.host.temperatures = {40, 0xFE};
    rig.Range("100", "5000", SeekMode::Verify);
    ASSERT_TRUE(rig.Run(4001 + 10));
    SeekRunRecord r = SeekRunOf(rig.s, {"t0", "t1", 12000, true});
    EXPECT_EQ(r.mode, "verify");
    EXPECT_EQ(r.startLba, 100);
    EXPECT_EQ(r.endLba, 5000);
    EXPECT_EQ(r.timeoutMs, 50u);
    EXPECT_EQ(r.seeks, 4011u);
    EXPECT_NEAR(r.averageSeekMs, 3.0, 0.05);
    EXPECT_EQ(r.temperatureStart, 40);
    EXPECT_EQ(r.temperatureEnd, -2);
    EXPECT_EQ(r.errorCount, 0u);
    EXPECT_EQ(r.results, "no errors");
    EXPECT_EQ(r.durationMs, 12000);
    EXPECT_TRUE(r.interrupted);

    // The next run without the watch keeps no temperature of the last one.
    rig.host.smart = false;
    ASSERT_TRUE(rig.Run(10));
    r = SeekRunOf(rig.s, {});
    EXPECT_FALSE(r.temperatureStart);
    EXPECT_FALSE(r.temperatureEnd);
    EXPECT_EQ(r.seeks, 10u);

    struct Case {
        CommandFault::Kind kind;
        char letter;
        uint8_t error;
        const char* results;
    };
    for (const Case& c : {Case{CommandFault::Kind::Hang, 'T', 0, "Seek timeout error! (LBA "},
                          Case{CommandFault::Kind::Unc, 'x', 0x40, "Seek unknown error! (LBA "}}) {
        SeekRig failing;
        failing.Range("0", "100000", SeekMode::Read);
        failing.Fault({c.kind, kRead, -1, 5, 1});
        ASSERT_TRUE(failing.Run(0));
        const int64_t lba = failing.Lbas(kRead).back();
        r = SeekRunOf(failing.s, {});
        EXPECT_EQ(r.seeks, 5u) << c.letter;
        EXPECT_EQ(r.errorCount, 1u);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].lba, lba);
        EXPECT_EQ(r.errors[0].letter, c.letter);
        EXPECT_EQ(r.errors[0].error, c.error);
        EXPECT_EQ(r.results.rfind(c.results + std::to_string(lba) + ")", 0), 0u) << r.results;
    }
}

TEST(SeekWorker, BadModeRewritesTheSectorAsReadWithEightZeroBytes) {
    SeekRig rig(100000, true);
    rig.Range("10", "11", SeekMode::Bad);
    rig.Drive([](AtaDevice& d) {
        uint8_t data[512];
        for (int i = 0; i < 512; ++i) data[i] = static_cast<uint8_t>(i * 7);
        d.media.Write(10, data);
    });
    ASSERT_TRUE(rig.Run(1));
    EXPECT_EQ(rig.host.confirmations, 1);
    EXPECT_EQ(rig.host.lba48Off, 1);
    EXPECT_FALSE(rig.ata.ch.Lba48);
    EXPECT_EQ(rig.Lbas(kRead), std::vector<int64_t>{10});
    EXPECT_EQ(rig.Lbas(kWriteLong), std::vector<int64_t>{10});
    EXPECT_TRUE(rig.Logged("Starting seek test: 10...11 LBA, writing (bader!), Timeout = 50ms"));
    // The drive took the long sector: its data part is what was read, its check bytes do not match.
    uint8_t back[512] = {};
    bool unreadable = false;
    rig.Drive([&](AtaDevice& d) {
        d.media.Read(10, back);
        unreadable = d.media.IsUnreadable(10);
    });
    EXPECT_TRUE(unreadable);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(back[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST(SeekWorker, BadModeOnADriveThatAbortsWriteLong) {
    SeekRig rig;
    rig.Range("0", "1000", SeekMode::Bad);
    rig.Fault({CommandFault::Kind::Abort, kWriteLong, -1, 0, 0});
    ASSERT_TRUE(rig.Run(0));
    EXPECT_EQ(rig.Lbas(kWriteLong).size(), 1u);
    EXPECT_EQ(rig.KindOf("This disk not supported long-writing!"), kLogError);
    EXPECT_EQ(rig.CountOf(kStandby), 1);
    EXPECT_EQ(rig.view.bells, 1);
}

TEST(SeekWorker, BadModeReadTimeOutResetsAndGoesOn) {
    SeekRig rig;
    rig.s.options.TimeoutMs = 5;
    rig.Range("0", "1000", SeekMode::Bad);
    rig.Fault({CommandFault::Kind::Hang, kRead, -1, 0, 1});
    ASSERT_TRUE(rig.Run(4));
    EXPECT_EQ(rig.Resets(), 1);
    EXPECT_EQ(rig.Lbas(kRead).size(), 4u);
    EXPECT_EQ(rig.Lbas(kWriteLong).size(), 3u);
    EXPECT_EQ(rig.s.state.SeekFailure, 0);
    EXPECT_EQ(rig.s.state.Passes, 3u);  // the reset pass counts for nothing
}

TEST(SeekWorker, TemperatureWatch) {
    struct Case {
        const char* name;
        std::deque<int32_t> answers;
        std::vector<std::string> lines;  // after the start's reading
        bool termoOn;
    };
    for (const Case& c : {Case{"reads", {40, 0xFE}, {"HDA temperature = -2 \xC2\xB0" "C", "Average seek time = 1.0 ms"}, true},
                          Case{"smart_error", {40, -1}, {"SMART Error, termocontrol disabled", "Average seek time = 1.0 ms"}, false},
                          Case{"no_sensor", {40, -2}, {"Temperature sensor not found, termocontrol disabled",
                                                        "Average seek time = 1.0 ms"}, false}}) {
        SeekRig rig;
        rig.host.smart = true;
        rig.host.temperatures = c.answers;
        rig.Range("0", "1000", SeekMode::Verify);
        ASSERT_TRUE(rig.Run(4001 + 10));
        EXPECT_EQ(rig.KindOf("HDA temperature = 40 \xC2\xB0" "C"), kLogInfo) << c.name;
        EXPECT_EQ(rig.host.temperatureReads, 2) << c.name;
        for (const std::string& l : c.lines) EXPECT_TRUE(rig.Logged(l)) << c.name << ": " << l;
        EXPECT_EQ(rig.s.options.TermoCtrl, c.termoOn) << c.name;
        EXPECT_EQ(rig.s.display.tmprtLed, c.termoOn ? "-2 \xC2\xB0" "C" : " n/a") << c.name;
    }
    // No sensor at the start: no reads while running.
    SeekRig rig;
    rig.host.smart = true;
    rig.host.temperatures = {-2};
    rig.Range("0", "1000", SeekMode::Verify);
    ASSERT_TRUE(rig.Run(4100));
    EXPECT_EQ(rig.host.temperatureReads, 1);
    EXPECT_EQ(rig.KindOf("SMART: HDA temperature sensor not detected!"), kLogError);
    EXPECT_FALSE(rig.s.options.TermoCtrlEnabled);
    EXPECT_TRUE(rig.s.options.TermoCtrl);
}

TEST(SeekWorker, WithoutItsTimerTheTestPollsInstead) {
    SeekRig rig(100000, false, 2.0);
    rig.ata.time.TscTimerMode = false;
    rig.s.timerUnavailable = true;
    rig.Range("0", "1000", SeekMode::Verify);
    ASSERT_TRUE(rig.Run(64));
    EXPECT_EQ(rig.KindOf("1 ms timer not available, seek test uses the RDTSC timer"), kLogError);
    EXPECT_EQ(rig.s.display.timeLed, "2.0 ms");
}

TEST(SeekBreak, InnerLoopBreakEndsAWaitAtOnceOtherwiseTheCommandIsWaitedFor) {
    for (bool tsc : {true, false}) {
        for (bool inner : {true, false}) {
            SeekRig rig;
            rig.ata.time.TscTimerMode = tsc;
            // The 1 ms timer on its thread ticks in real time: the break comes inside the wait.
            if (!tsc) rig.s.SetTimerMode(ScanTimer::Mode::Thread);
            rig.s.options.TimeoutMs = inner ? (tsc ? 10000000 : 10000) : (tsc ? 10000 : 300);
            rig.s.options.BreakInnerLoops = inner;
            rig.Range("0", "1000", SeekMode::Verify);
            rig.Fault({CommandFault::Kind::Hang, kVerify, -1, 2, 1});  // the third stays busy
            UnforetoldBusy polled(*rig.vm);
            rig.ata.io = &polled;
            ASSERT_TRUE(rig.Start());
            while (rig.CountOf(kVerify) < 3) std::this_thread::yield();
            rig.ata.brk.BreakRequested = true;
            BreakSeek(rig.s, rig.view);
            EXPECT_FALSE(rig.s.display.running);
            rig.Finish();
            EXPECT_EQ(rig.s.state.Passes, 2u) << tsc << inner;
            EXPECT_EQ(rig.CountOf(kVerify), 3) << tsc << inner;
            // Without inner-loop breaking the hung command runs into its time-out.
            EXPECT_EQ(rig.s.state.SeekFailure, inner ? 0 : 1) << tsc << inner;
            EXPECT_EQ(rig.view.bells, inner ? 0 : 1) << tsc << inner;
            EXPECT_FALSE(rig.coord.flags.SeekThreadAlive);
        }
    }
}

TEST(SeekScan, TheScanStartEndsTheSeekTestAlsoInItsTimerWait) {
    for (bool tsc : {true, false}) {
        SeekRig rig;
        rig.ata.time.TscTimerMode = tsc;
        if (!tsc) rig.s.SetTimerMode(ScanTimer::Mode::Thread);
        // Longer than the box allows: on the virtual clock polling runs through time quickly.
        rig.s.options.TimeoutMs = tsc ? 10000000 : 10000;
        rig.Range("0", "1000", SeekMode::Verify);
        rig.Fault({CommandFault::Kind::Hang, kVerify, -1, 0, 1});
        UnforetoldBusy polled(*rig.vm);
        rig.ata.io = &polled;
        ASSERT_TRUE(rig.Start());
        while (rig.CountOf(kVerify) < 1) std::this_thread::yield();
        TerminateSeekForScan(rig.s, rig.view);
        EXPECT_FALSE(rig.s.WorkerRunning());
        EXPECT_FALSE(rig.coord.flags.SeekThreadAlive);
        EXPECT_FALSE(rig.coord.flags.SeekActive);
        EXPECT_EQ(rig.KindOf("Seek was terminated by Scan!"), kLogError);
        EXPECT_EQ(rig.log.LastText(), "Seek was terminated by Scan!");
        EXPECT_FALSE(rig.view.shown.back().running);
        EXPECT_TRUE(rig.view.shown.back().badItemEnabled);
        EXPECT_EQ(rig.CountOf(kVerify), 1);
        EXPECT_EQ(rig.s.state.SeekFailure, 0);
        EXPECT_EQ(rig.view.bells, 0);
    }
}

TEST(SeekScan, TheSeekStartEndsARunningScan) {
    SeekRig rig;
    ScanSession scan(rig.ata, rig.coord, rig.random);
    RecordingView scanView;
    struct Host : SeekFixtureHost {
        ScanSession* scan;
        RecordingView* view;
        void EndScan() override { TerminateScanForSeek(*scan, *view); }
    } host;
    host.a = &rig.ata;
    host.scan = &scan;
    host.view = &scanView;
    DriveHost scanHost;
    scanHost.a = &rig.ata;
    scan.options.StartLbaText = "0";
    scan.options.EndLbaText = "100000";
    scan.options.BlockSizeText = "1";
    ASSERT_TRUE(ScanBtnClick(scan, scanHost, scanView));
    rig.Range("0", "1000", SeekMode::Verify);
    rig.s.passLimit = 10;
    ASSERT_TRUE(SeekBtnClick(rig.s, host, rig.view));
    EXPECT_FALSE(scan.WorkerRunning());
    EXPECT_FALSE(rig.coord.flags.ScanThreadAlive);
    EXPECT_EQ(rig.KindOf("Scan was terminated by Seek!"), kLogError);
    rig.Finish();
    EXPECT_EQ(rig.s.state.PassesTried, 10u);
}

TEST(SeekWorker, AOneShotCommandParksTheWorkerAndItGoesOn) {
    for (bool tsc : {true, false}) {
        SeekRig rig(100000, false, 2.0);
        rig.ata.time.TscTimerMode = tsc;
        rig.Range("0", "1000", SeekMode::Verify);
        ASSERT_TRUE(rig.Start());
        uint64_t parkedAt = 0;
        for (int i = 0; i < 5; ++i) {
            while (rig.s.state.PassesTried < static_cast<uint64_t>(20 * (i + 1))) std::this_thread::yield();
            DriveCommand command(rig.coord);
            ASSERT_TRUE(command.Acquired());
            EXPECT_TRUE(NonDataCommand(rig.ata, AtaCommand::NoData(0xE5)).Ok());
            parkedAt = rig.s.state.PassesTried + 1;  // the pass it was parked in
        }
        // A pass held at the gate counts only its time before the hold; the averages of whole
        // passes after the last hold show the drive's time exactly.
        const uint64_t clean = (parkedAt / 64 + 2) * 64;
        while (rig.s.state.PassesTried < clean) std::this_thread::yield();
        rig.ata.brk.BreakRequested = true;
        BreakSeek(rig.s, rig.view);
        rig.Finish();
        EXPECT_EQ(rig.s.state.SeekFailure, 0);
        EXPECT_EQ(rig.s.display.timeLed, tsc ? "2.0 ms" : "1.0 ms");
    }
}

}  // namespace
}  // namespace kvl::test
