/*
 * Tests the ATA task-file layer through AtaRig, which pairs an AtaContext with a scripted port
 * space, a virtual clock, a log and a UI counter. It covers writing commands in 28- and 48-bit
 * addressing and reading the address back. It also covers the busy, DRQ and ready waits, whose
 * timeouts run on the virtual clock, the reset pulse, error text, whole sector commands, and the
 * AtaCommand value with its refusals. Traffic is checked either afterwards from the scripted
 * space's access log or as it happens with an ExpectingPortSpace handed to rig.Use.
 */
#include "ata/task_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ata_rig.h"

namespace kvl {
namespace {

// Failing rows print their name, not their bytes.
template <typename Row>
    requires requires(const Row& r) { r.name; }
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

using test::AtaRig;

// Puts each failure on its own line so one failed EXPECT shows all of them.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The seven writes of a 28-bit command in order: features on the error register's port, count, the
// three LBA bytes, device, then the opcode on the status register's port.
std::vector<PortAccess> CommandBlockWrites(uint8_t features, uint8_t count, uint8_t lo, uint8_t mid, uint8_t hi,
                                           uint8_t device, uint8_t command) {
    return {Wr(AtaRig::kError, features), Wr(AtaRig::kCount, count),   Wr(AtaRig::kLbaLow, lo),
            Wr(AtaRig::kLbaMid, mid),     Wr(AtaRig::kLbaHigh, hi),    Wr(AtaRig::kDevice, device),
            Wr(AtaRig::kStatus, command)};
}

// Keeps the last write to the port that takes commands; an all-zero PortAccess means no command
// was written.
PortAccess LastCommand(const ScriptedPortSpace& ports) {
    PortAccess last{};
    for (const PortAccess& a : ports.Writes()) {
        if (a.port == AtaRig::kStatus) last = a;
    }
    return last;
}

// ---- Addressing -------------------------------------------------------------------------

struct Lba28Row {
    const char* name;
    int64_t lba;
    uint16_t count;
    uint8_t devBit;
    std::vector<PortAccess> writes;
};

class IssueLba28Rows : public testing::TestWithParam<Lba28Row> {};

TEST_P(IssueLba28Rows, WritesTheTaskFile) {
    const Lba28Row& row = GetParam();
    AtaRig rig;
    rig.ata.ch.DevBit = row.devBit;
    // An empty writes list marks a refused row, where IssueLba must return false and touch no
    // port.
    EXPECT_EQ(IssueLba(rig.ata, 0x40, row.count, row.lba), !row.writes.empty());
    EXPECT_EQ(rig.ports.Writes(), row.writes);
}

// AllFourNibbles: LBA 0x0ABCDEF1 splits into F1, DE and BC, and its top nibble A joins 0xE0 to
// make device byte 0xEA. With devBit 0x10, 0x0FFFFFFF gives 0xE0|0x10|0x0F = 0xFF, and count 256
// goes out as 0.
INSTANTIATE_TEST_SUITE_P(
    TaskFile, IssueLba28Rows,
    testing::Values(
        Lba28Row{"AllFourNibbles", 0x0ABCDEF1, 1, 0x00, CommandBlockWrites(0, 1, 0xF1, 0xDE, 0xBC, 0xEA, 0x40)},
        // Cut to 28 bits it would be LBA 0: refused, nothing written.
        Lba28Row{"Bit28IsRefused", 0x10000000, 1, 0x00, {}},
        Lba28Row{"SlaveDeviceByte", 0x0FFFFFFF, 1, 0x10, CommandBlockWrites(0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x40)},
        Lba28Row{"Count256GoesAsZero", 5, 256, 0x00, CommandBlockWrites(0, 0, 5, 0, 0, 0xE0, 0x40)}),
    [](const auto& info) { return std::string(info.param.name); });

struct Lba48Row {
    const char* name;
    int64_t lba;
    uint16_t count;
    uint8_t devBit;
    std::vector<PortAccess> writes;
};

class IssueLba48Rows : public testing::TestWithParam<Lba48Row> {};

TEST_P(IssueLba48Rows, WritesHighBytesThenLowBytes) {
    const Lba48Row& row = GetParam();
    AtaRig rig;
    rig.ata.ch.DevBit = row.devBit;
    // Extended mode maps the 28-bit opcode, 40h here, to its 48-bit form, as the OpcodeMap rows
    // spell out.
    rig.ata.ch.Lba48 = true;
    EXPECT_EQ(IssueLba(rig.ata, 0x40, row.count, row.lba), !row.writes.empty());  // sent as 42h
    EXPECT_EQ(rig.ports.Writes(), row.writes);
}

// Each loop writes five consecutive ports upward from the error register, high bytes in the first
// pass and low bytes in the second, before the device byte and opcode 42h.
std::vector<PortAccess> Lba48Writes(std::vector<uint8_t> high, std::vector<uint8_t> low, uint8_t device) {
    std::vector<PortAccess> out;
    for (size_t i = 0; i < 5; ++i) out.push_back(Wr(static_cast<uint16_t>(AtaRig::kError + i), high[i]));
    for (size_t i = 0; i < 5; ++i) out.push_back(Wr(static_cast<uint16_t>(AtaRig::kError + i), low[i]));
    out.push_back(Wr(AtaRig::kDevice, device));
    out.push_back(Wr(AtaRig::kStatus, 0x42));
    return out;
}

// AllSixBytes: 0xA1B2C3D4E5F6 gives C3, B2, A1 in the first pass and F6, E5, D4 in the second,
// with count FFFFh as FF twice. BitsAbove48Refused sets bits past 47 and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    TaskFile, IssueLba48Rows,
    testing::Values(
        // LBA 0000_1234_5678h, count 0100h: +1 00 +2 01 +3 12 +4 00 +5 00, then +1 00 +2 00 +3 78 +4 56 +5 34.
        Lba48Row{"Master", 0x000012345678, 0x0100, 0x00,
                 Lba48Writes({0x00, 0x01, 0x12, 0x00, 0x00}, {0x00, 0x00, 0x78, 0x56, 0x34}, 0xE0)},
        Lba48Row{"Slave", 0x000012345678, 0x0100, 0x10,
                 Lba48Writes({0x00, 0x01, 0x12, 0x00, 0x00}, {0x00, 0x00, 0x78, 0x56, 0x34}, 0xF0)},
        Lba48Row{"AllSixBytes", 0x0000A1B2C3D4E5F6, 0xFFFF, 0x00,
                 Lba48Writes({0x00, 0xFF, 0xC3, 0xB2, 0xA1}, {0x00, 0xFF, 0xF6, 0xE5, 0xD4}, 0xE0)},
        Lba48Row{"BitsAbove48Refused", 0x7FFFA1B2C3D4E5F6, 0xFFFF, 0x00, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpcodeRow {
    const char* name;
    uint8_t passed;
    uint8_t sent;
};

class OpcodeMap : public testing::TestWithParam<OpcodeRow> {};

TEST_P(OpcodeMap, ExtendedModeSendsTheMappedOpcodeWithTheCount) {
    AtaRig rig;
    rig.ata.ch.Lba48 = true;
    IssueLba(rig.ata, GetParam().passed, 0x0001, 0x1234);
    const std::vector<PortAccess> writes = rig.ports.Writes();
    // Twelve writes: five high bytes, five low bytes, device and command.
    ASSERT_EQ(writes.size(), 12u);
    EXPECT_EQ(writes[1], Wr(AtaRig::kCount, 0x00));  // count 0001h: high byte first
    EXPECT_EQ(writes[6], Wr(AtaRig::kCount, 0x01));
    EXPECT_EQ(writes.back(), Wr(AtaRig::kStatus, GetParam().sent));
}

TEST_P(OpcodeMap, Mode28PassesTheOpcodeUnchanged) {
    AtaRig rig;
    IssueLba(rig.ata, GetParam().passed, 1, 0x1234);
    const std::vector<PortAccess> writes = rig.ports.Writes();
    // The seven writes of the 28-bit layout, ending with the unchanged opcode.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes.back(), Wr(AtaRig::kStatus, GetParam().passed));
}

// In extended mode 32h and ECh go out as 00h. In 28-bit mode every opcode is sent as passed.
INSTANTIATE_TEST_SUITE_P(TaskFile, OpcodeMap,
                         testing::Values(OpcodeRow{"ReadSectors", 0x20, 0x24}, OpcodeRow{"WriteSectors", 0x30, 0x34},
                                         OpcodeRow{"ReadVerify", 0x40, 0x42}, OpcodeRow{"SeekBecomesVerify", 0x70, 0x42},
                                         OpcodeRow{"ReadNativeMax", 0xF8, 0x27}, OpcodeRow{"SetMax", 0xF9, 0x37},
                                         OpcodeRow{"ScanOpcode32hBecomesNop", 0x32, 0x00},
                                         OpcodeRow{"IdentifyBecomesNop", 0xEC, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTaskFileLba, ExtendedModeReadsHobBytesAndLeavesDeviceControlZero) {
    AtaRig rig;
    rig.ata.ch.Lba48 = true;
    // Bit 80h in device control selects the high-order bytes, and the three reads after it supply
    // bits 24 to 47. So 12, CD, AB above 78, 56, 34 give 0xABCD12345678, and control returns to 0
    // afterwards.
    ExpectingPortSpace ports({Rd(AtaRig::kLbaLow, 0x78), Rd(AtaRig::kLbaMid, 0x56), Rd(AtaRig::kLbaHigh, 0x34),
                              Wr(AtaRig::kCtrl, 0x80), Rd(AtaRig::kLbaLow, 0x12), Rd(AtaRig::kLbaMid, 0xCD),
                              Rd(AtaRig::kLbaHigh, 0xAB), Wr(AtaRig::kCtrl, 0x00)},
                             &rig.clock);
    rig.Use(ports);
    EXPECT_EQ(ReadTaskFileLba(rig.ata), 0xABCD12345678u);
    EXPECT_TRUE(ports.Failures().empty()) << Joined(ports.Failures());
}

TEST(ReadTaskFileLba, Mode28TakesTheDeviceNibbleOnly) {
    AtaRig rig;
    // Only the device register's low nibble counts, so 0xFB contributes 0x0B as bits 24 to 27.
    ExpectingPortSpace ports({Rd(AtaRig::kLbaLow, 0x78), Rd(AtaRig::kLbaMid, 0x56), Rd(AtaRig::kLbaHigh, 0x34),
                              Rd(AtaRig::kDevice, 0xFB)},
                             &rig.clock);
    rig.Use(ports);
    EXPECT_EQ(ReadTaskFileLba(rig.ata), 0x0B345678u);
    EXPECT_TRUE(ports.Failures().empty()) << Joined(ports.Failures());
}

// ---- Waits ------------------------------------------------------------------------------

TEST(WaitNotBusy, IdleDriveGivesZeroAfterOneRead) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0x50);
    EXPECT_EQ(WaitNotBusy(rig.ata), 0);
    EXPECT_EQ(rig.ports.Accesses(), std::vector<PortAccess>{Rd(AtaRig::kStatus, 0x50)});
}

TEST(WaitNotBusy, ZeroTimeoutGivesMinusOneWithoutTouchingThePorts) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0x50);
    // A zero timeout ends the wait before the first status read.
    rig.ata.ch.BsyTimeout = 0;
    EXPECT_EQ(WaitNotBusy(rig.ata), -1);
    EXPECT_TRUE(rig.ports.Accesses().empty());
}

TEST(WaitNotBusy, CountsTheBusyTimeInTenthsOfAMillisecond) {
    AtaRig rig;
    // A timeout large enough that the eight busy reads end well inside it.
    rig.ata.ch.BsyTimeout = 10'000'000;
    rig.clock.SetAccessCost(74'828);  // a quarter of BusyDivisor (299312 ticks = 0.1 ms)
    rig.ports.Queue(AtaRig::kStatus, {0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0x50});
    // Eight busy reads: the clock read before the ninth stands at 8 x 74828 = 2 x BusyDivisor.
    EXPECT_EQ(WaitNotBusy(rig.ata), 2);
    EXPECT_EQ(rig.ui.events, 8);  // the window may repaint between polls
}

TEST(WaitNotBusy, UnmeasuredClockDoesNotDivideByZero) {
    AtaRig rig;
    rig.ata.time = TimeBase{};
    // With no divisor the wait reports raw ticks rather than tenths of a millisecond.
    rig.ata.time.BusyDivisor = 0;
    rig.ports.Queue(AtaRig::kStatus, {0x80, 0x50});
    EXPECT_EQ(WaitNotBusy(rig.ata), 100);  // one busy read of 100 ticks, in ticks
}

TEST(WaitNotBusy, PollsTheAlternateStatusWhenThatIsTheStatusPort) {
    AtaRig rig;
    // Pointing StatusPort at the control port makes the poll read the alternate status, so the 80h
    // on the status register is never seen.
    rig.ata.ch.StatusPort = AtaRig::kCtrl;
    rig.ports.Set(AtaRig::kStatus, 0x80);
    rig.ports.Set(AtaRig::kCtrl, 0x50);
    EXPECT_EQ(WaitNotBusy(rig.ata), 0);
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kStatus), 0u);
}

TEST(WaitNotBusy, HungDriveRunsTheWholeTimeout) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0xFF);  // no device: the bus floats
    EXPECT_EQ(WaitNotBusy(rig.ata), -1);
    EXPECT_GE(rig.clock.ReadTsc(), rig.ata.ch.BsyTimeout);
    // Each read costs AccessCost ticks, so the number of polls equals the timeout divided by that
    // cost.
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kStatus), rig.ata.ch.BsyTimeout / rig.clock.AccessCost());
}

TEST(WaitDrq, AbortedCommandRunsTheFullTimeoutOnTheStatusRegister) {
    AtaRig rig;
    rig.ata.ch.StatusPort = AtaRig::kCtrl;  // WaitDrq still reads BasePort+7
    rig.ports.Set(AtaRig::kStatus, 0x51);   // ERR, DRQ never comes
    // Only DRQ ends the wait. ERR does not cut it short, so an aborted command costs the whole
    // DrqTimeout.
    EXPECT_FALSE(WaitDrq(rig.ata));
    EXPECT_GE(rig.clock.ReadTsc(), rig.ata.ch.DrqTimeout);
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kStatus), rig.ata.ch.DrqTimeout / rig.clock.AccessCost());
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kCtrl), 0u);
    EXPECT_EQ(rig.ui.events, 0);  // the data phase never yields
}

TEST(WaitDrq, ReturnsAtTheFirstReadWithDrq) {
    AtaRig rig;
    rig.ports.Queue(AtaRig::kStatus, {0x50, 0x50, 0x58, 0x50});
    EXPECT_TRUE(WaitDrq(rig.ata));
    // The third read is the first with DRQ (58h); the fourth queued value is never read.
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kStatus), 3u);
}

struct ErrorIfAnyRow {
    const char* name;
    uint8_t status;
    uint8_t error;
    uint8_t result;
};

class ReadErrorIfAnyRows : public testing::TestWithParam<ErrorIfAnyRow> {};

TEST_P(ReadErrorIfAnyRows, SelectsThenReadsStatusAndErrorOnlyOnErr) {
    const ErrorIfAnyRow& row = GetParam();
    AtaRig rig;
    rig.ata.ch.DevBit = 0x10;
    // The drive is reselected first: its device byte is read and written back with DevBit set, so
    // 0xE0 becomes 0xF0 for the slave.
    std::vector<PortAccess> expected = {Rd(AtaRig::kDevice, 0xE0), Wr(AtaRig::kDevice, 0xF0),
                                        Rd(AtaRig::kStatus, row.status)};
    // The error register is read only when status has ERR, bit 0.
    if (row.status & 0x01) expected.push_back(Rd(AtaRig::kError, row.error));
    ExpectingPortSpace ports(expected, &rig.clock);
    rig.Use(ports);
    EXPECT_EQ(ReadErrorIfAny(rig.ata), row.result);
    EXPECT_TRUE(ports.Failures().empty()) << Joined(ports.Failures());
}

INSTANTIATE_TEST_SUITE_P(TaskFile, ReadErrorIfAnyRows,
                         testing::Values(ErrorIfAnyRow{"ErrClearIgnoresErrorRegister", 0x50, 0x04, 0x00},
                                         ErrorIfAnyRow{"ErrSetGivesErrorRegister", 0x51, 0x04, 0x04},
                                         ErrorIfAnyRow{"ErrSetWithEmptyErrorRegister", 0x51, 0x00, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ready wait -------------------------------------------------------------------------

TEST(WaitReady, ReadyDriveTraffic) {
    AtaRig rig;
    // Select the drive and read ready status 50h. Then write 55h to count and AAh to LBA low,
    // reading each back to show the registers hold values.
    ExpectingPortSpace ports({Rd(AtaRig::kDevice, 0xA0), Wr(AtaRig::kDevice, 0xA0), Rd(AtaRig::kStatus, 0x50),
                              Wr(AtaRig::kCount, 0x55), Rd(AtaRig::kCount, 0x55), Wr(AtaRig::kLbaLow, 0xAA),
                              Rd(AtaRig::kLbaLow, 0xAA)},
                             &rig.clock);
    rig.Use(ports);
    EXPECT_TRUE(WaitReady(rig.ata));
    EXPECT_TRUE(ports.Failures().empty()) << Joined(ports.Failures());
    // The echo test sleeps 3 + 4 + 5 ms between its accesses.
    EXPECT_GE(rig.clock.ReadTsc(), rig.clock.TicksFromMicros(12'000));
}

struct ReadyRow {
    const char* name;
    bool ignoreDrdy;
    uint8_t status;
    bool echo;
    bool result;
    std::vector<LogRow> rows;
};

class WaitReadyRows : public testing::TestWithParam<ReadyRow> {};

TEST_P(WaitReadyRows, ResultAndLogRow) {
    const ReadyRow& row = GetParam();
    AtaRig rig;
    // ignoreDrdy skips the whole wait and writes no log row, yet the UI is still refreshed.
    rig.ata.ignoreDrdy = row.ignoreDrdy;
    rig.ports.Set(AtaRig::kStatus, row.status);
    if (row.echo) {
        rig.ports.Echo(AtaRig::kCount);
        rig.ports.Echo(AtaRig::kLbaLow);
    }
    EXPECT_EQ(WaitReady(rig.ata), row.result);
    const std::vector<LogRow> rows = rig.log.Rows();
    ASSERT_EQ(rows.size(), row.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text, row.rows[i].text);
        EXPECT_EQ(rows[i].kind, row.rows[i].kind);
    }
    EXPECT_GE(rig.ui.refreshes, 1);
    if (row.ignoreDrdy) {
        EXPECT_TRUE(rig.ports.Accesses().empty());
    }
}

// Ready needs DRDY and DSC without BSY: 10h and 40h each lack one, and D0h is busy, while ERR in
// 51h is ignored. When the registers do not echo, the log row keeps its opening text and kind.
INSTANTIATE_TEST_SUITE_P(
    TaskFile, WaitReadyRows,
    testing::Values(
        ReadyRow{"Ready", false, 0x50, true, true, {{"Waiting of readiness... Drive is ready", 3}}},
        ReadyRow{"ErrDoesNotCount", false, 0x51, true, true, {{"Waiting of readiness... Drive is ready", 3}}},
        ReadyRow{"Busy", false, 0xD0, true, false, {{"Waiting of readiness... Drive not ready!", 4}}},
        ReadyRow{"NoDriveReady", false, 0x10, true, false, {{"Waiting of readiness... Drive not ready!", 4}}},
        ReadyRow{"NoSeekComplete", false, 0x40, true, false, {{"Waiting of readiness... Drive not ready!", 4}}},
        ReadyRow{"RegistersDoNotEcho", false, 0x50, false, false, {{"Waiting of readiness...", 1}}},
        ReadyRow{"IgnoreDrdyTouchesNothing", true, 0x80, false, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitReady, NotReadyWaitsOutTheDrdyTimeout) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0x80);
    EXPECT_FALSE(WaitReady(rig.ata));
    // A drive that never becomes ready costs the whole DrdyTimeout, and the echo test is never
    // reached.
    EXPECT_GT(rig.clock.ReadTsc(), rig.ata.ch.DrdyTimeout);
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kCount), 0u);  // never got to the echo test
}

// ---- Reset ------------------------------------------------------------------------------

struct ResetRow {
    const char* name;
    uint8_t devBit;
    uint8_t status;
    uint8_t error;
    LogRow row;
};

class ResetDriveRows : public testing::TestWithParam<ResetRow> {};

TEST_P(ResetDriveRows, PulsesSrstThenReports) {
    const ResetRow& row = GetParam();
    AtaRig rig;
    // StampingPortSpace notes the clock at each access, so the delay after the pulse can be
    // measured.
    test::StampingPortSpace stamped(rig.ports, rig.clock);
    rig.Use(stamped);
    rig.ata.ch.DevBit = row.devBit;
    // Device reads return 0xE0, so the reselect write is 0xE0 combined with DevBit.
    rig.ports.Set(AtaRig::kDevice, 0xE0);
    rig.ports.Set(AtaRig::kStatus, row.status);
    rig.ports.Set(AtaRig::kError, row.error);

    ResetDrive(rig.ata);

    const std::vector<LogRow> rows = rig.log.Rows();
    ASSERT_EQ(rows.size(), 1u);  // "Drive reset..." replaced by the outcome
    EXPECT_EQ(rows[0].text, row.row.text);
    EXPECT_EQ(rows[0].kind, row.row.kind);
    EXPECT_GE(rig.ui.events, 1);

    const std::vector<PortAccess> all = rig.ports.Accesses();
    ASSERT_GE(all.size(), 5u);
    const std::vector<PortAccess> head(all.begin(), all.begin() + 5);
    const uint8_t device = static_cast<uint8_t>(0xE0 | row.devBit);
    // SRST is pulsed by writing 04h and then 00h to device control. The drive is then reselected
    // and its status polled.
    EXPECT_EQ(head, (std::vector<PortAccess>{Wr(AtaRig::kCtrl, 0x04), Wr(AtaRig::kCtrl, 0x00),
                                             Rd(AtaRig::kDevice, 0xE0), Wr(AtaRig::kDevice, device),
                                             Rd(AtaRig::kStatus, row.status)}));

    // The slave gets half a second after the pulse before anything is polled.
    const uint64_t gap = stamped.TimeOf(Rd(AtaRig::kDevice, 0xE0)) - stamped.TimeOf(Wr(AtaRig::kCtrl, 0x00));
    if (row.devBit) {
        EXPECT_GE(gap, rig.clock.TicksFromMicros(500'000));
    } else {
        EXPECT_LT(gap, rig.clock.TicksFromMicros(1'000));
    }
}

// An ERR status with an empty error register still counts as a good reset, while an ABRT bit gives
// the error text.
INSTANTIATE_TEST_SUITE_P(TaskFile, ResetDriveRows,
                         testing::Values(ResetRow{"MasterOk", 0x00, 0x50, 0x00, {"Reset OK", 3}},
                                         ResetRow{"SlaveOk", 0x10, 0x50, 0x00, {"Reset OK", 3}},
                                         ResetRow{"StaysBusy", 0x00, 0x80, 0x00, {"Drive reset... timeout", 4}},
                                         ResetRow{"SlaveStaysBusy", 0x10, 0xD0, 0x00, {"Drive reset... timeout", 4}},
                                         ResetRow{"ErrorAfterReset", 0x00, 0x51, 0x04, {" Error: ABRT", 4}},
                                         ResetRow{"ErrSetErrorRegisterEmpty", 0x00, 0x51, 0x00, {"Reset OK", 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Error text -------------------------------------------------------------------------

TEST(ErrorText, NamesSingleBitsAndShowsTheRestInHex) {
    // A code with exactly one named bit gets its name. 08h and 20h have no name and, like any mix
    // of bits, print as two hex digits, while 0 means no error code and reads as a timeout.
    const struct {
        uint8_t code;
        const char* text;
    } rows[] = {
        {0x00, " Timeout"},     {0x01, " Error: AMNF"}, {0x02, " Error: T0NF"}, {0x04, " Error: ABRT"},
        {0x10, " Error: IDNF"}, {0x40, " Error: UNCR"}, {0x80, " Error: BBK"},  {0x08, " Error: 08"},
        {0x20, " Error: 20"},   {0x41, " Error: 41"},   {0x0A, " Error: 0A"},   {0x84, " Error: 84"},
        {0xFF, " Error: FF"},
    };
    for (const auto& row : rows) EXPECT_EQ(ErrorText(row.code), row.text) << "code " << int(row.code);
}

// ---- Complete commands ------------------------------------------------------------------

TEST(ReadSector, ReadsTheSectorIntoSectorBuf) {
    AtaRig rig;
    // Status reaches DRQ (58h) on the third read, and the data then comes as 256 words from the
    // data port.
    rig.ports.Queue(AtaRig::kStatus, {0x50, 0x50, 0x58, 0x50});
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 256; ++i) words.push_back(0x1000 + i);
    rig.ports.Queue(AtaRig::kBase, words);
    EXPECT_TRUE(ReadSector(rig.ata, 0x1234));
    EXPECT_EQ(rig.ata.ch.SectorBuf[0], 0x1000);
    EXPECT_EQ(rig.ata.ch.SectorBuf[255], 0x10FF);
    EXPECT_EQ(rig.ata.ch.SectorBuf[256], 0);  // the four check words are not touched
    EXPECT_EQ(rig.ports.ReadCount(AtaRig::kBase), 256u);
}

// Notes the string transfers: a sector must move as one block instruction, not 256 reads.
class StringCounter : public ScriptedPortSpace {
public:
    using ScriptedPortSpace::ScriptedPortSpace;
    // Each entry is the operation, the port in decimal and the count; for example, a 256-word read
    // at 0x170 is noted as insw 368 x256.
    std::vector<std::string> blocks;
    void InString16(uint16_t port, uint16_t* dst, size_t n) override {
        Note("insw", port, n);
        PortSpace::InString16(port, dst, n);
    }
    void InString32(uint16_t port, uint32_t* dst, size_t n) override {
        Note("insl", port, n);
        PortSpace::InString32(port, dst, n);
    }
    void OutString16(uint16_t port, const uint16_t* src, size_t n) override {
        Note("outsw", port, n);
        PortSpace::OutString16(port, src, n);
    }
    void OutString32(uint16_t port, const uint32_t* src, size_t n) override {
        Note("outsl", port, n);
        PortSpace::OutString32(port, src, n);
    }

private:
    void Note(const char* op, uint16_t port, size_t n) {
        blocks.push_back(std::string(op) + " " + std::to_string(port) + " x" + std::to_string(n));
    }
};

TEST(Transfers, EachIsOneBlockOnTheDataPort) {
    const struct {
        const char* block;
        std::function<void(AtaContext&)> run;
    } rows[] = {
        {"insw 368 x256", [](AtaContext& a) { ReadSectorData(a); }},
        {"insw 368 x256", [](AtaContext& a) { ReadSectorDataAux(a); }},
        {"outsw 368 x256", [](AtaContext& a) { WriteSectorData(a); }},
        {"insl 368 x128", [](AtaContext& a) { ReadDataDwords(a); }},
        {"outsl 368 x128", [](AtaContext& a) { WriteDataDwords(a); }},
    };
    for (const auto& row : rows) {
        AtaRig rig;
        StringCounter ports(&rig.clock);
        ports.Set(AtaRig::kStatus, 0x50);
        rig.Use(ports);
        row.run(rig.ata);
        EXPECT_EQ(ports.blocks, std::vector<std::string>{row.block});
    }
}

TEST(ReadSectorData, ChecksTheErrorStateEvenAfterATimeout) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0xD9);  // stuck busy
    EXPECT_FALSE(ReadSectorData(rig.ata));
    const std::vector<PortAccess> all = rig.ports.Accesses();
    ASSERT_GE(all.size(), 4u);
    // The last four accesses come from the error check: device read, reselect, status read, and
    // the error read, since D9h has ERR. Unscripted registers read FFh.
    EXPECT_EQ(all[all.size() - 4], Rd(AtaRig::kDevice, 0xFF));
    EXPECT_EQ(all[all.size() - 1], Rd(AtaRig::kError, 0xFF));
}

// Status reads of one verified write: the wait before it, the wait after the command, DRQ, the
// wait and error check after the data, then the final verify's wait and error check.
struct VerifiedWriteRow {
    const char* name;
    // Successive status reads, the last of which sticks for any later poll.
    std::vector<uint32_t> status;
    bool result;
};

class WriteSectorVerifiedRows : public testing::TestWithParam<VerifiedWriteRow> {};

TEST_P(WriteSectorVerifiedRows, FinalVerifyDecides) {
    AtaRig rig;
    rig.ports.Queue(AtaRig::kStatus, GetParam().status);
    rig.ports.Set(AtaRig::kError, 0x40);
    rig.ata.ch.SectorBuf[0] = 0x55AA;
    EXPECT_EQ(WriteSectorVerified(rig.ata, 77).Ok(), GetParam().result);
    const std::vector<PortAccess> writes = rig.ports.Writes();
    // The write command 30h and the data word 55AAh, sent as a 16-bit write, both went out.
    EXPECT_NE(std::find(writes.begin(), writes.end(), Wr(AtaRig::kStatus, 0x30)), writes.end());
    EXPECT_NE(std::find(writes.begin(), writes.end(), Wr(AtaRig::kBase, 0x55AA, 2)), writes.end());
    EXPECT_EQ(LastCommand(rig.ports), Wr(AtaRig::kStatus, 0x40));  // the verify went out in every row
}

// VerifyEndsWithErr fails at the verify's error check. VerifyTimesOut leaves D0h sticking, so the
// verify's busy wait runs out.
INSTANTIATE_TEST_SUITE_P(
    TaskFile, WriteSectorVerifiedRows,
    testing::Values(VerifiedWriteRow{"VerifyClean", {0x50, 0x50, 0x58, 0x50, 0x50, 0x50, 0x50}, true},
                    VerifiedWriteRow{"VerifyEndsWithErr", {0x50, 0x50, 0x58, 0x50, 0x50, 0x51, 0x51}, false},
                    VerifiedWriteRow{"VerifyTimesOut", {0x50, 0x50, 0x58, 0x50, 0x50, 0xD0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteSectorVerified, StopsWhenTheWriteFails) {
    AtaRig rig;
    // ERR after the data, with 10h in the error register, ends the command before any verify.
    rig.ports.Queue(AtaRig::kStatus, {0x50, 0x50, 0x58, 0x51, 0x51});
    rig.ports.Set(AtaRig::kError, 0x10);
    EXPECT_FALSE(WriteSectorVerified(rig.ata, 77));
    EXPECT_EQ(LastCommand(rig.ports), Wr(AtaRig::kStatus, 0x30));  // no verify after a failed write
}

TEST(NonDataCommand, TellsTheDrivesErrorFromATimeout) {
    // SetFeatures sends opcode EFh with subcommand 02h in features.
    const AtaCommand cacheOn = AtaCommand::SetFeatures(0x02);
    AtaRig ok;
    ok.ports.Set(AtaRig::kStatus, 0x50);
    const CommandResult done = NonDataCommand(ok.ata, cacheOn);
    EXPECT_TRUE(done.Ok());
    EXPECT_EQ(done.status, 0x50);
    EXPECT_EQ(ErrorText(done), " Timeout");  // the text for "no error code", as the log has it
    EXPECT_EQ(LastCommand(ok.ports), Wr(AtaRig::kStatus, 0xEF));

    AtaRig aborted;
    // Ready before the command, ERR after it.
    aborted.ports.Queue(AtaRig::kStatus, {0x50, 0x51});
    aborted.ports.Set(AtaRig::kError, 0x04);
    const CommandResult abrt = NonDataCommand(aborted.ata, cacheOn);
    EXPECT_TRUE(abrt.DeviceError());
    EXPECT_EQ(abrt.status, 0x51);
    EXPECT_EQ(ErrorText(abrt), " Error: ABRT");

    AtaRig hung;
    hung.ports.Set(AtaRig::kStatus, 0x80);
    const CommandResult lost = NonDataCommand(hung.ata, cacheOn);
    // A transport timeout is not a device error, so its text matches the one for no error code.
    EXPECT_EQ(lost.transport, Transport::TimedOut);
    EXPECT_FALSE(lost.DeviceError());
    EXPECT_EQ(ErrorText(lost), " Timeout");
    EXPECT_TRUE(hung.ports.Writes().empty());  // nothing is sent to a busy drive
}

TEST(NonDataCommand, ARefusedCommandIsNeverSent) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0x50);
    // The refusal is found when the command is built, so neither a status wait nor any register
    // write happens.
    EXPECT_EQ(NonDataCommand(rig.ata, AtaCommand::Lba28(0x40, 1, int64_t{1} << 28)).transport, Transport::Refused);
    EXPECT_FALSE(WriteTaskFile(rig.ata, AtaCommand::Lba48(0x42, 1, int64_t{1} << 48)));
    EXPECT_TRUE(rig.ports.Accesses().empty());
}

// ---- The command value ------------------------------------------------------------------

AtaChannel Channel48() {
    AtaChannel ch;
    ch.Lba48 = true;
    return ch;
}

struct RefusalRow {
    const char* name;
    AtaCommand command;
    CommandRefusal refusal;
};

class CommandRefusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(CommandRefusals, AreFoundWhenTheCommandIsMade) {
    EXPECT_EQ(GetParam().command.refusal, GetParam().refusal);
    // Every refusal except None has text, and None has none.
    EXPECT_EQ(RefusalText(GetParam().refusal).empty(), GetParam().refusal == CommandRefusal::None);
}

// The 28-bit form allows LBA up to 0x0FFFFFFF and 256 sectors, and the 48-bit form allows
// 0xFFFFFFFFFFFF and 65536 sectors. One more in either field, or a negative LBA, is refused.
INSTANTIATE_TEST_SUITE_P(
    AtaCommand, CommandRefusals,
    testing::Values(RefusalRow{"LastLba28", AtaCommand::Lba28(0x20, 256, 0x0FFFFFFF), CommandRefusal::None},
                    RefusalRow{"Lba48On28BitCommand", AtaCommand::Lba28(0x20, 1, 0x10000000),
                               CommandRefusal::LbaBeyond28Bits},
                    RefusalRow{"Count257On28BitCommand", AtaCommand::Lba28(0x20, 257, 0), CommandRefusal::CountBeyond256},
                    RefusalRow{"NegativeLba", AtaCommand::Lba28(0x20, 1, -1), CommandRefusal::NegativeLba},
                    RefusalRow{"LastLba48", AtaCommand::Lba48(0x24, 65536, 0xFFFFFFFFFFFF), CommandRefusal::None},
                    RefusalRow{"LbaBeyond48Bits", AtaCommand::Lba48(0x24, 1, int64_t{1} << 48),
                               CommandRefusal::LbaBeyond48Bits},
                    RefusalRow{"Count65537", AtaCommand::Lba48(0x24, 65537, 0), CommandRefusal::CountBeyond65536},
                    // The channel's own form refuses what it cannot carry: cut to its low bits the
                    // address would name another sector.
                    RefusalRow{"ChannelForm28RefusesTheLba", AtaCommand::Lba(AtaChannel{}, 0x40, 1, 0x10000000),
                               CommandRefusal::LbaBeyond28Bits},
                    RefusalRow{"ChannelForm48RefusesTheLba",
                               AtaCommand::Lba(Channel48(), 0xF9, 0, (int64_t{1} << 48) + 999),
                               CommandRefusal::LbaBeyond48Bits}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtaCommand, NamedFormsFillTheRegistersAsTheStandardsTablesDo) {
    // SMART read data puts D0h in features and the 4Fh, C2h pair in LBA mid and high.
    const AtaCommand smart = AtaCommand::Smart(AtaCommand::kSmartReadData);
    EXPECT_EQ(std::vector<int>({smart.features, smart.lbaMid, smart.lbaHigh, smart.command}),
              std::vector<int>({0xD0, 0x4F, 0xC2, 0xB0}));
    EXPECT_EQ(smart.direction, DataDirection::In);
    EXPECT_EQ(smart.sectors, 1u);

    const AtaCommand aam = AtaCommand::SetFeatures(0x42, 0x80);
    EXPECT_EQ(std::vector<int>({aam.features, aam.count, aam.command}), std::vector<int>({0x42, 0x80, 0xEF}));
    EXPECT_EQ(aam.direction, DataDirection::None);

    // LBA 0x123456789ABC splits into previous bytes 56, 34, 12 and current bytes BC, 9A, 78, and
    // count 256 becomes previous 01 and current 00.
    const AtaCommand read48 = AtaCommand::Lba48(0x24, 256, 0x123456789ABC);
    EXPECT_TRUE(read48.ext);
    EXPECT_EQ(std::vector<int>({read48.prevCount, read48.count, read48.prevLbaHigh, read48.prevLbaMid,
                                read48.prevLbaLow, read48.lbaHigh, read48.lbaMid, read48.lbaLow}),
              std::vector<int>({0x01, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(read48.direction, DataDirection::In);
    EXPECT_EQ(read48.sectors, 256u);

    EXPECT_EQ(AtaCommand::Lba28(0x30, 0, 5).sectors, 256u);  // count 0 is 256 sectors
    EXPECT_EQ(AtaCommand::Security(0xF2).direction, DataDirection::Out);  // UNLOCK sends the password
    EXPECT_EQ(AtaCommand::Security(0xF5).direction, DataDirection::None);  // FREEZE LOCK
}

TEST(ReadOutputs, ReadsTheRegistersTheCommandLeft) {
    AtaRig rig;
    rig.ports.Set(AtaRig::kStatus, 0x50);
    rig.ports.Set(AtaRig::kCount, 0xFF);
    rig.ports.Set(AtaRig::kLbaMid, 0x4F);
    CommandResult r = NonDataCommand(rig.ata, AtaCommand::NoData(0xE5));
    // Clearing the log leaves only the reads made by ReadOutputs.
    rig.ports.ClearLog();
    ReadOutputs(rig.ata, r);
    EXPECT_EQ(r.outputs.status, 0x50);
    EXPECT_EQ(r.outputs.count, 0xFF);
    EXPECT_EQ(r.outputs.lbaMid, 0x4F);
    // 0x171 is the error register, read between status and count.
    const std::vector<uint16_t> order = {AtaRig::kStatus, 0x171, AtaRig::kCount, AtaRig::kLbaLow, AtaRig::kLbaMid,
                                         AtaRig::kLbaHigh, AtaRig::kDevice};
    std::vector<uint16_t> read;
    for (const PortAccess& a : rig.ports.Accesses()) read.push_back(a.port);
    EXPECT_EQ(read, order);
}

}  // namespace
}  // namespace kvl
