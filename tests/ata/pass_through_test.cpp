// The pass-through channel: command blocks, the registers in both sense formats, answers that are
// not the drive's, and the virtual task file in front of a translating layer over the virtual
// drive, which must give the program what the same drive gives on ports.
#include "ata/pass_through_port_space.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ata/ata_pass_through.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"
#include "support/sat_over_ports.h"

namespace kvl {
namespace {

// Lets gtest print any row type with a name field as that name, so failing parameter rows show
// their names rather than raw bytes.
template <typename Row>
    requires requires(const Row& r) { r.name; }
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// ---- Command blocks ---------------------------------------------------------------------

TEST(PassThroughCdb, SixteenBytesCarryThe48BitRegistersTwelveThe28Bit) {
    // Both blocks are compared whole, so any change in where a register lands fails here. The
    // 12-byte form is only given the 28-bit command.
    const AtaCommand read = AtaCommand::Lba48(0x24, 256, 0x123456789A);
    const std::array<uint8_t, 16> want16 = {0x85, 0x09, 0x0E, 0x00, 0x00, 0x01, 0x00, 0x34, 0x9A,
                                            0x12, 0x78, 0x00, 0x56, 0xE0, 0x24, 0x00};
    EXPECT_EQ(AtaPassThrough16(read, AtaProtocol::PioIn, false), want16);

    const AtaCommand write = AtaCommand::Lba28(0x30, 8, 0x0ABCDEF);
    const std::array<uint8_t, 12> want12 = {0xA1, 0x0A, 0x06, 0x00, 0x08, 0xEF, 0xCD, 0xAB, 0xE0, 0x30, 0x00, 0x00};
    EXPECT_EQ(AtaPassThrough12(write, AtaProtocol::PioOut, false), want12);

    // Count 0 and LBA 5 with the last argument true; only bytes 1 and 2 are checked.
    const std::array<uint8_t, 16> verify = AtaPassThrough16(AtaCommand::Lba28(0x40, 0, 5), AtaProtocol::NonData, true);
    EXPECT_EQ(verify[1], 0x06);
    EXPECT_EQ(verify[2], 0x20) << "non-data: no transfer, the registers asked back";
}

// ShapeOf picks protocol, 48-bit form and the one-sector flag from the opcode. For B0h the
// features value decides too: D0h reads one sector, DAh moves no data.
TEST(PassThroughCdb, ProtocolFollowsTheOpcode) {
    struct Row {
        uint8_t command, features;
        AtaProtocol protocol;
        bool ext, one;
    };
    const Row rows[] = {
        {0xEC, 0, AtaProtocol::PioIn, false, true},    {0x20, 0, AtaProtocol::PioIn, false, false},
        {0x24, 0, AtaProtocol::PioIn, true, false},    {0x34, 0, AtaProtocol::PioOut, true, false},
        {0x40, 0, AtaProtocol::NonData, false, false}, {0x42, 0, AtaProtocol::NonData, true, false},
        {0x27, 0, AtaProtocol::NonData, true, false},  {0xB0, 0xD0, AtaProtocol::PioIn, false, true},
        {0xB0, 0xDA, AtaProtocol::NonData, false, false}, {0xF1, 0, AtaProtocol::PioOut, false, true},
        {0x25, 0, AtaProtocol::Dma, true, false},
    };
    for (const Row& r : rows) {
        const AtaCommandShape s = ShapeOf(r.command, r.features);
        EXPECT_EQ(s.protocol, r.protocol) << std::hex << int{r.command};
        EXPECT_EQ(s.ext, r.ext) << std::hex << int{r.command};
        EXPECT_EQ(s.oneSector, r.one) << std::hex << int{r.command};
    }
}

// ---- Sense data -------------------------------------------------------------------------

struct SenseRow {
    const char* name;
    std::vector<uint8_t> sense;
    bool registers;
    AtaReturnedRegisters regs;
};

class SenseRows : public testing::TestWithParam<SenseRow> {};

TEST_P(SenseRows, Registers) {
    const SenseRow& row = GetParam();
    const DecodedSense d = DecodeSense(row.sense.data(), row.sense.size());
    ASSERT_EQ(d.registers, row.registers);
    // Sense without the ATA registers only has to report that none were found.
    if (!row.registers) return;
    const AtaReturnedRegisters& w = row.regs;
    EXPECT_EQ(d.regs.status, w.status);
    EXPECT_EQ(d.regs.error, w.error);
    EXPECT_EQ(d.regs.count, w.count);
    EXPECT_EQ(d.regs.device, w.device);
    // Folds the six LBA bytes into one 48-bit number, current bytes low and previous bytes high,
    // so one comparison covers all of them.
    const auto lba = [](const AtaReturnedRegisters& r) {
        return uint64_t{r.lbaLow} | uint64_t{r.lbaMid} << 8 | uint64_t{r.lbaHigh} << 16 |
               uint64_t{r.prevLbaLow} << 24 | uint64_t{r.prevLbaMid} << 32 | uint64_t{r.prevLbaHigh} << 40;
    };
    EXPECT_EQ(lba(d.regs), lba(w));
    EXPECT_EQ(d.regs.ext, w.ext);
}

// Spreads a 48-bit LBA over six bytes, lowest first: 10000004h gives lbaLow 04h, lbaMid and
// lbaHigh 00h, and prevLbaLow 10h.
AtaReturnedRegisters Regs(uint8_t status, uint8_t error, uint8_t count, uint64_t lba, uint8_t device, bool ext = false) {
    AtaReturnedRegisters r;
    r.status = status;
    r.error = error;
    r.count = count;
    r.device = device;
    r.lbaLow = static_cast<uint8_t>(lba);
    r.lbaMid = static_cast<uint8_t>(lba >> 8);
    r.lbaHigh = static_cast<uint8_t>(lba >> 16);
    r.prevLbaLow = static_cast<uint8_t>(lba >> 24);
    r.prevLbaMid = static_cast<uint8_t>(lba >> 32);
    r.prevLbaHigh = static_cast<uint8_t>(lba >> 40);
    r.ext = ext;
    return r;
}

// Covers descriptor sense, fixed sense in two layouts, and two buffers that carry no registers;
// each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Formats, SenseRows,
    testing::Values(
        SenseRow{"descriptor_48bit_unc",
                 {0x72, 0x03, 0x11, 0x04, 0, 0, 0, 14, 0x09, 0x0C, 0x01, 0x40, 0x00, 0x00, 0x10, 0x04, 0x00, 0x00,
                  0x00, 0x00, 0xE0, 0x51},
                 true, Regs(0x51, 0x40, 0x00, 0x10000004, 0xE0, true)},
        SenseRow{"fixed_as_the_standard_lays_it_out",
                 {0xF0, 0, 0x0B, 0x04, 0x51, 0xE0, 0x01, 10, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0},
                 true, Regs(0x51, 0x04, 0x01, 0x040000, 0xE0)},
        SenseRow{"fixed_at_the_offsets_of_kernel_6_1",
                 {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0x40, 0x00, 0, 0, 0, 0, 0, 0x00},
                 true, Regs(0x41, 0x04, 0x00, 0, 0x40)},
        SenseRow{"fixed_without_registers", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00}, false, {}},
        SenseRow{"descriptor_without_the_ata_descriptor", {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Answers ----------------------------------------------------------------------------

struct AnswerRow {
    const char* name;
    ScsiReply reply;
    AtaProtocol protocol;
    Transport transport;
    uint8_t status, error;
    bool cdbRefused;
};

// Sense bytes are copied into the reply's own buffer, so a list longer than that buffer must not
// be passed; senseLength is cut to eight bits.
ScsiReply Reply(int osError, uint8_t status = 0, uint16_t host = 0, uint16_t driver = 0,
                std::vector<uint8_t> sense = {}) {
    ScsiReply r;
    r.osError = osError;
    r.status = status;
    r.hostStatus = host;
    r.driverStatus = driver;
    if (!sense.empty()) std::memcpy(r.sense, sense.data(), sense.size());
    r.senseLength = static_cast<uint8_t>(sense.size());
    return r;
}

class AnswerRows : public testing::TestWithParam<AnswerRow> {};

// Answers are read as for a 512-byte transfer. When the drive was not reached, only a non-empty
// failure text is required.
TEST_P(AnswerRows, DriveAnswerOrTransport) {
    const AnswerRow& row = GetParam();
    const PassThroughAnswer a = InterpretAnswer(row.reply, row.protocol, 512);
    EXPECT_EQ(a.transport, row.transport) << a.failure;
    EXPECT_EQ(a.cdbRefused, row.cdbRefused);
    if (row.transport != Transport::Reached) {
        EXPECT_FALSE(a.failure.empty());
        return;
    }
    EXPECT_EQ(a.status, row.status);
    EXPECT_EQ(a.error, row.error);
}

// Fixed sense in the layout of kernel 6.1 after a data-in command; its row expects the drive's
// status and error to come out as plain success.
const std::vector<uint8_t> kFixed61DataInAbort = {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x00, 0x58, 0x40, 0x01};

// ENODEV maps to NoDevice, EACCES to NoGrant and ENOTTY to OsError, while host status 03h is a
// time-out. Check condition without sense is an OsError. A refused pass-through block is an
// OsError with cdbRefused, while a command the layer will not pass comes back as the drive's
// abort, 51h/04h.
INSTANTIATE_TEST_SUITE_P(
    Replies, AnswerRows,
    testing::Values(
        AnswerRow{"good", Reply(0), AtaProtocol::PioIn, Transport::Reached, 0x50, 0, false},
        AnswerRow{"data_in_left_with_drq_is_no_abort", Reply(0, 2, 0, 8, kFixed61DataInAbort), AtaProtocol::PioIn,
                  Transport::Reached, 0x50, 0, false},
        AnswerRow{"medium_error_without_registers", Reply(0, 2, 0, 8, {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 4}),
                  AtaProtocol::PioIn, Transport::Reached, 0x51, 0x40, false},
        AnswerRow{"command_the_layer_will_not_pass_is_an_abort",
                  Reply(0, 2, 0, 8, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0}), AtaProtocol::NonData,
                  Transport::Reached, 0x51, 0x04, false},
        AnswerRow{"no_such_device", Reply(ENODEV), AtaProtocol::NonData, Transport::NoDevice, 0, 0, false},
        AnswerRow{"permission_denied", Reply(EACCES), AtaProtocol::NonData, Transport::NoGrant, 0, 0, false},
        AnswerRow{"not_a_scsi_device", Reply(ENOTTY), AtaProtocol::NonData, Transport::OsError, 0, 0, false},
        AnswerRow{"host_time_out", Reply(0, 0, 0x03), AtaProtocol::NonData, Transport::TimedOut, 0, 0, false},
        AnswerRow{"check_condition_without_sense", Reply(0, 2), AtaProtocol::NonData, Transport::OsError, 0, 0, false},
        AnswerRow{"no_ata_pass_through", Reply(0, 2, 0, 8, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0}),
                  AtaProtocol::NonData, Transport::OsError, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The virtual task file over the virtual drive ---------------------------------------

// The virtual drive, reached on ports and through pass-through, on one virtual clock.
struct PassThroughRig {
    // The constructor builds the virtual drive, the translating layer on it and the pass-through
    // channel in that order, each on the one before, all on this clock.
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<test::SatOverPorts> sat;
    std::unique_ptr<PassThroughPortSpace> channel;
    MemoryEventLog log;
    AtaContext a;

    explicit PassThroughRig(const std::string& json = "") {
        std::string error;
        // An empty json loads the default profile from the source tree; otherwise the given text
        // is parsed.
        const bool ok = json.empty()
                            ? LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)
                            : ParseMachineProfile(json, std::string(KVL_SOURCE_DIR) + "/tests/ata/pt.json", profile, error);
        // A bad profile fails the test, but the rig is still built.
        if (!ok) ADD_FAILURE() << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        sat = std::make_unique<test::SatOverPorts>(*vm, clock);
        channel = std::make_unique<PassThroughPortSpace>(*sat, clock, PassThroughPortSpace::Setup{"/dev/sdz"}, &log, &a.brk);
        test::WireAta(a, *channel, clock, &log);
        // Leaves no break request pending, so the first command goes out.
        ClearBreakRequest(a);
    }
};

// A 48-bit drive with an unreadable sector above 2^28: its address needs the previous bytes.
const char kHighDefect[] = R"({
  "drive": {
    "model": "KVL PT TEST", "serial": "PT0001", "firmware": "T1",
    "capacity": { "lba48": true, "sectors": 300000000 },
    "defects": { "unreadable": [268435460] }
  }
})";

// Also where the translating layer keeps the transfer mode to itself (libata refuses SET FEATURES
// 03h): the drive was never asked, so its passport does not fail on it.
TEST(PassThroughChannel, PassportIsTheOneThePortsGive) {
    // Runs twice: once with every command passed on, and once with the layer refusing SET FEATURES
    // (EFh).
    for (const bool layerRefusesSetFeatures : {false, true}) {
        SCOPED_TRACE(layerRefusesSetFeatures ? "SET FEATURES refused by the layer" : "every command passed on");
        PassThroughRig rig;
        if (layerRefusesSetFeatures) rig.sat->refuseOpcode = 0xEF;
        PassportState viaPassThrough, viaPorts;
        PassportOptions opt;
        PassportContext pt{rig.a, viaPassThrough, opt, nullptr, nullptr};
        ASSERT_TRUE(PASSBtnClick(pt));
        const auto ptLog = rig.log.Rows();

        // The same virtual machine and clock, reached directly as a port space with its own log,
        // give the reference passport.
        AtaContext direct;
        MemoryEventLog directLog;
        test::WireAta(direct, *rig.vm, rig.clock, &directLog);
        ClearBreakRequest(direct);
        PassportContext ports{direct, viaPorts, opt, nullptr, nullptr};
        ASSERT_TRUE(PASSBtnClick(ports));

        // Every passport row must match in label and value, and both logs must end on the same
        // line.
        ASSERT_EQ(viaPassThrough.rows.size(), viaPorts.rows.size());
        for (size_t i = 0; i < viaPorts.rows.size(); ++i) {
            EXPECT_EQ(viaPassThrough.rows[i].label, viaPorts.rows[i].label);
            EXPECT_EQ(viaPassThrough.rows[i].value, viaPorts.rows[i].value) << viaPorts.rows[i].label;
        }
        EXPECT_EQ(viaPassThrough.passport.NativeMaxLba, 312581808) << "READ NATIVE MAX EXT read back with HOB";
        EXPECT_EQ(ptLog.back().text, directLog.LastText());
    }
}

// The sector reads and writes go as DMA unless switched off; data and errors are the same.
TEST(PassThroughChannel, ErrorAndFailingLbaOfA48BitRead) {
    // Tries all four pairs of DMA or PIO with descriptor or fixed sense. The defect at 268435460 =
    // 10000004h lies above 2^28.
    for (const bool dma : {true, false}) {
        for (const bool fixedSense : {false, true}) {
            SCOPED_TRACE(std::string(dma ? "DMA, " : "PIO, ") + (fixedSense ? "fixed sense of kernel 6.1" : "descriptor sense"));
            PassThroughRig rig(kHighDefect);
            rig.channel->SetDataByDma(dma);
            rig.sat->fixedSenseErrors = fixedSense;
            rig.a.ch.Lba48 = true;
            EXPECT_FALSE(ReadSector(rig.a, 268435460).Ok());
            // The read fails, and the error register read afterwards holds UNC taken from the
            // sense.
            EXPECT_EQ(ReadErrorIfAny(rig.a), ata::kUnc);
            // The failing LBA is checked only with descriptor sense.
            if (!fixedSense) {
                EXPECT_EQ(ReadTaskFileLba(rig.a), 268435460u);
            }
            // The last block is the 48-bit read of one 512-byte sector, with opcode 25h for DMA
            // and 24h for PIO as in the ShapeOf table.
            EXPECT_EQ(rig.sat->seen.back().cdb[1], dma ? 0x0D : 0x09) << "48-bit";
            EXPECT_EQ(rig.sat->seen.back().cdb[14], dma ? 0x25 : 0x24);
            EXPECT_EQ(rig.sat->seen.back().dataLength, 512u);
            // The sector after it still reads, so the defect fails only its own sector.
            EXPECT_TRUE(ReadSector(rig.a, 268435461).Ok()) << "the next sector reads";
        }
    }
}

TEST(PassThroughChannel, DataOutIsSentWhenThePhaseIsComplete) {
    for (const bool dma : {true, false}) {
        SCOPED_TRACE(dma ? "DMA" : "PIO");
        PassThroughRig rig(kHighDefect);
        rig.channel->SetDataByDma(dma);
        // The pattern differs between passes (+dma), so the read-back cannot match data left by
        // the other pass.
        for (int i = 0; i < 256; ++i) rig.a.ch.SectorBuf[i] = static_cast<uint16_t>(0xA500 + i + dma);
        const size_t before = rig.sat->seen.size();
        ASSERT_TRUE(WriteSectorVerified(rig.a, 1000).Ok());
        // WriteSectorVerified sends exactly two blocks, the write and then the verify.
        ASSERT_EQ(rig.sat->seen.size(), before + 2) << "the write, then the verify";
        EXPECT_EQ(rig.sat->seen[before].direction, ScsiDirection::ToDevice);
        EXPECT_EQ(rig.sat->seen[before].cdb[14], dma ? 0xCA : 0x30);
        // Checks the protocol field, taken from byte 1 shifted down one bit.
        EXPECT_EQ(rig.sat->seen[before].cdb[1] >> 1, dma ? 6 : 5);
        // The buffer is cleared before reading back, so matching words must have come from the
        // drive.
        ClearSectorBuf(rig.a);
        ASSERT_TRUE(ReadSector(rig.a, 1000).Ok());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.a.ch.SectorBuf[i], 0xA500 + i + dma) << i;
    }
}

TEST(PassThroughChannel, TransportFailureIsOneLineAndStopsUntilTheNextOperation) {
    PassThroughRig rig;
    ScsiReply gone;
    gone.osError = ENODEV;
    // From here on, every block fails with ENODEV before it reaches the drive.
    rig.sat->failWith = gone;
    const CommandResult r = ReadSector(rig.a, 0);
    EXPECT_FALSE(r.Reached());
    // A transport failure sets the break request, so the next read sends nothing and is not
    // reached either.
    EXPECT_TRUE(BreakRequested(rig.a)) << "the operation stops";
    EXPECT_FALSE(ReadSector(rig.a, 1).Reached());
    EXPECT_EQ(rig.sat->seen.size(), 1u) << "nothing is retried";
    const auto rows = rig.log.Rows();
    // Exactly one error line is logged, naming the device and the OS error.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, kLogError);
    EXPECT_EQ(rows[0].text, "/dev/sdz: SG_IO failed: No such device");
    EXPECT_EQ(rig.channel->Failures(), 1);

    // Both the failure and the break must be cleared before the next operation gets through.
    rig.sat->failWith.reset();
    ClearBreakRequest(rig.a);
    EXPECT_TRUE(ReadSector(rig.a, 1).Ok()) << "the next operation tries again";
}

TEST(PassThroughChannel, TwelveByteBlockWhenSixteenIsRefused) {
    PassThroughRig rig(kHighDefect);
    // The first read sends 16 bytes, is refused and resends as 12; later reads go straight to 12
    // bytes.
    rig.sat->refuse16 = true;
    ASSERT_TRUE(ReadSector(rig.a, 7).Ok());
    ASSERT_EQ(rig.sat->seen.size(), 2u);
    EXPECT_EQ(rig.sat->seen[0].cdbLength, 16);
    EXPECT_EQ(rig.sat->seen[1].cdbLength, 12);
    ASSERT_TRUE(ReadSector(rig.a, 8).Ok());
    EXPECT_EQ(rig.sat->seen.back().cdbLength, 12) << "the device's block from then on";
    EXPECT_EQ(rig.sat->seen.size(), 3u);

    // With Lba48 set the command cannot go in 12 bytes, so it is refused without sending and the
    // log says 48-bit.
    rig.a.ch.Lba48 = true;
    EXPECT_FALSE(ReadSector(rig.a, 9).Reached());
    EXPECT_EQ(rig.sat->seen.size(), 3u) << "a 48-bit command cannot go in 12 bytes";
    EXPECT_NE(rig.log.LastText().find("48-bit"), std::string::npos) << rig.log.LastText();

    // A device refusing both block sizes is reported as having no ATA pass-through, with its sense
    // key and ASC/ASCQ.
    PassThroughRig none(kHighDefect);
    none.sat->refuse16 = none.sat->refuse12 = true;
    EXPECT_FALSE(ReadSector(none.a, 7).Reached());
    EXPECT_EQ(none.log.LastText(),
              "/dev/sdz: the device does not do ATA pass-through (sense key 05h, ASC/ASCQ 20h/00h)");
}

TEST(PassThroughChannel, CommandTheLayerWillNotPassIsTheDrivesAbort) {
    PassThroughRig rig;
    rig.sat->refuseOpcode = 0xEF;  // Linux passes no SET FEATURES transfer mode
    PassportState st;
    PassportOptions opt;
    PassportContext c{rig.a, st, opt, nullptr, nullptr};
    // The passport still succeeds because the refused command counts as the drive's abort, not a
    // transport failure. No failure is counted, and no log line names the device.
    ASSERT_TRUE(PASSBtnClick(c));
    EXPECT_EQ(rig.channel->Failures(), 0);
    for (const LogRow& r : rig.log.Rows()) EXPECT_EQ(r.text.find("/dev/sdz"), std::string::npos) << r.text;

    // When the very first command is refused, nothing has shown that the layer passes commands at
    // all, so it is reported as no pass-through.
    PassThroughRig first;
    first.sat->refuseOpcode = 0xEC;
    EXPECT_FALSE(NonDataCommand(first.a, AtaCommand::Identify()).Reached()) << "refused before any command passed";
    EXPECT_EQ(first.log.LastText(), "/dev/sdz: the device does not do ATA pass-through (sense key 05h, ASC/ASCQ 24h/00h)");
}

TEST(PassThroughChannel, BusyTimeIsTheDevicesTime) {
    PassThroughRig rig(kHighDefect);
    // The layer takes 2500 µs longer. busyTime must equal the device's last tick count divided by
    // BusyDivisor, and be at least 25.
    rig.sat->extraTicks = rig.clock.TicksFromMicros(2500);
    const CommandResult r = NonDataCommand(rig.a, AtaCommand::Lba28(0x40, 256, 4096));
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.busyTime, static_cast<int32_t>(rig.sat->ticks.back() / rig.a.time.BusyDivisor));
    EXPECT_GE(r.busyTime, 25);
}

}  // namespace
}  // namespace kvl
