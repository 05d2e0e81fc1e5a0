// The virtual drive against the ATA command set, through the ports only: a table of commands
// in several drive states with the status, error and registers each must leave.
#include <gtest/gtest.h>

#include <functional>

#include "sim_rig.h"

namespace kvl::test {
namespace {

// ATA constants as the standard gives them.
constexpr uint8_t BSY = 0x80, DRDY = 0x40, DSC = 0x10, DRQ = 0x08, ERR = 0x01;
// kReady is 50h, the status of an idle drive that holds no error.
constexpr uint8_t ABRT = 0x04, IDNF = 0x10, UNC = 0x40;
constexpr uint8_t kReady = DRDY | DSC;

// One row of the table: the profile and setup choose the drive state, seven bytes are written to
// the task file, then comes the status expected once BSY clears.
struct Case {
    const char* name;
    const char* profile;
    std::function<void(Rig&)> before;  // brings the drive into the state
    // Given in task-file order: features, sector count, LBA low, mid and high, device, command.
    uint8_t feat, count, lbaLow, lbaMid, lbaHigh, dev, cmd;
    uint8_t status;  // after the command, once not busy
    uint8_t error;   // compared when ERR is expected
    std::function<void(Rig&)> check;  // further expectations, may be empty
};

// Setup for rows whose drive stays in its power-on state.
void Nothing(Rig&) {}

// Lets gtest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, StatusErrorAndRegisters) {
    const Case& c = GetParam();
    Rig rig(c.profile);
    c.before(rig);
    WriteTaskFile(rig.a, AtaCommand::Raw(c.feat, c.count, c.lbaLow, c.lbaMid, c.lbaHigh, c.dev, c.cmd));
    // WaitNotBusy gives a negative result when BSY outlasts the time-out.
    ASSERT_GE(WaitNotBusy(rig.a), 0) << "still busy";
    const uint8_t status = rig.Status();
    // The whole status byte is compared, so an unexpected DRQ or ERR fails the row as surely as a
    // missing one.
    EXPECT_EQ(status, c.status) << std::hex << "status " << int(status);
    if (c.status & ERR) {
        EXPECT_EQ(rig.Error(), c.error);
    }
    if (c.check) c.check(rig);
}

// E0h is STANDBY IMMEDIATE. Rows using this check whether a later command spins the drive up.
void Standby(Rig& r) { ASSERT_TRUE(r.Command(AtaCommand::NoData(0xE0))); }
// SMART subcommand D9h turns SMART off for the rows that test refusal and re-enabling.
void SmartOff(Rig& r) { ASSERT_TRUE(r.Command(AtaCommand::Smart(0xD9))); }
// Register 2 is the sector count, where CHECK POWER MODE reports FFh when active and 00h in
// standby.
void ExpectCount(Rig& r, uint8_t v) { EXPECT_EQ(r.Reg(2), v); }

const Case kCases[] = {
    {"IdentifyGivesData", "default", Nothing, 0, 1, 1, 0, 0, 0xA0, 0xEC, kReady | DRQ, 0, {}},
    {"IdentifyWhileLocked", "locked", Nothing, 0, 1, 1, 0, 0, 0xA0, 0xEC, kReady | DRQ, 0, {}},
    {"IdentifyInStandbyNeedsNoSpinUp", "default", Standby, 0, 1, 1, 0, 0, 0xA0, 0xEC, kReady | DRQ, 0, {}},
    {"ReadSectorGivesData", "default", Nothing, 0, 1, 0, 0, 0, 0xE0, 0x20, kReady | DRQ, 0, {}},
    {"ReadWhileLockedAborts", "locked", Nothing, 0, 1, 0, 0, 0, 0xE0, 0x20, kReady | ERR, ABRT, {}},
    {"WriteWhileLockedAborts", "locked", Nothing, 0, 1, 0, 0, 0, 0xE0, 0x30, kReady | ERR, ABRT, {}},
    {"VerifyGoodSectors", "default", Nothing, 0, 0, 0, 0, 0, 0xE0, 0x40, kReady, 0, {}},
    {"VerifyUnreadableSectorGivesUncAndItsAddress", "default", Nothing, 0, 16, 0x80, 0xD6, 0x12, 0xE0, 0x40,
     kReady | ERR, UNC,
     [](Rig& r) {  // 1234567 = 12D687h
         // The verify starts at 12D680h = 1234560 for 16 sectors, so the failing sector 1234567 is
         // the eighth. LBA low, mid and high then hold its bytes from low to high.
         EXPECT_EQ(r.Reg(3), 0x87);
         EXPECT_EQ(r.Reg(4), 0xD6);
         EXPECT_EQ(r.Reg(5), 0x12);
     }},
    {"VerifyBeyondMaximumGivesIdnf", "old", Nothing, 0, 1, 0x60, 0x2C, 0x2A, 0xE1, 0x40, kReady | ERR, IDNF, {}},
    {"VerifyWhileLockedAborts", "locked", Nothing, 0, 1, 0, 0, 0, 0xE0, 0x40, kReady | ERR, ABRT, {}},
    {"VerifyFromStandbySpinsUp", "default", Standby, 0, 1, 0, 0, 0, 0xE0, 0x40, kReady, 0, {}},
    {"VerifyExtOnA28BitDriveAborts", "old", Nothing, 0, 1, 0, 0, 0, 0xE0, 0x42, kReady | ERR, ABRT, {}},
    {"NopAborts", "default", Nothing, 0, 0, 0, 0, 0, 0xA0, 0x00, kReady | ERR, ABRT, {}},
    {"VendorCommand80Aborts", "default", Nothing, 0x4B, 0x56, 0x4C, 0x21, 0x3F, 0xA0, 0x80, kReady | ERR, ABRT, {}},
    {"VendorCommandF7Aborts", "default", Nothing, 0, 0, 0, 0, 0, 0xE0, 0xF7, kReady | ERR, ABRT, {}},
    {"ReadDmaIsNotThere", "default", Nothing, 0, 1, 0, 0, 0, 0xE0, 0xC8, kReady | ERR, ABRT, {}},
    {"CheckPowerModeActive", "default", Nothing, 0, 0, 0, 0, 0, 0xA0, 0xE5, kReady, 0,
     [](Rig& r) { ExpectCount(r, 0xFF); }},
    {"CheckPowerModeStandby", "default", Standby, 0, 0, 0, 0, 0, 0xA0, 0xE5, kReady, 0,
     [](Rig& r) { ExpectCount(r, 0x00); }},
    {"SeekWithinRange", "default", Nothing, 0, 1, 0, 0, 0x10, 0xE0, 0x70, kReady, 0, {}},
    {"Recalibrate", "default", Nothing, 0, 0, 0, 0, 0, 0xA0, 0x10, kReady, 0, {}},
    {"SmartReadData", "default", Nothing, 0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady | DRQ, 0, {}},
    {"SmartWithoutKeyAborts", "default", Nothing, 0xD0, 0, 0, 0, 0, 0xA0, 0xB0, kReady | ERR, ABRT, {}},
    {"SmartWhileSwitchedOffAborts", "default", SmartOff, 0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady | ERR, ABRT, {}},
    {"SmartEnableWhileSwitchedOff", "default", SmartOff, 0xD8, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady, 0, {}},
    {"SmartStatusGood", "default", Nothing, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady, 0,
     [](Rig& r) {
         // Mid and high still holding 4Fh and C2h after RETURN STATUS means no threshold is
         // exceeded.
         EXPECT_EQ(r.Reg(4), 0x4F);
         EXPECT_EQ(r.Reg(5), 0xC2);
     }},
    {"SmartStatusThresholdExceeded", "failing", Nothing, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady, 0,
     [](Rig& r) {
         // F4h and 2Ch in place of 4Fh and C2h is the standard's answer when a threshold has been
         // exceeded.
         EXPECT_EQ(r.Reg(4), 0xF4);
         EXPECT_EQ(r.Reg(5), 0x2C);
     }},
    {"SmartAutosaveOn", "default", Nothing, 0xD2, 0xF1, 0, 0x4F, 0xC2, 0xA0, 0xB0, kReady, 0, {}},
    {"SmartVendorTestAborts", "default", Nothing, 0xD4, 0, 0x42, 0x4F, 0xC2, 0xA0, 0xB0, kReady | ERR, ABRT, {}},
    {"SetFeaturesAamLevel", "default", Nothing, 0x42, 0x80, 0, 0, 0, 0xA0, 0xEF, kReady, 0, {}},
    {"SetFeaturesAamWithoutAamAborts", "old", Nothing, 0x42, 0x80, 0, 0, 0, 0xA0, 0xEF, kReady | ERR, ABRT, {}},
    {"SetFeaturesPioMode4", "old", Nothing, 0x03, 0x0C, 0, 0x4F, 0xC2, 0xA0, 0xEF, kReady, 0, {}},
    {"SetFeaturesUdmaAboveTheDrivesAborts", "old", Nothing, 0x03, 0x43, 0, 0, 0, 0xA0, 0xEF, kReady | ERR, ABRT, {}},
    {"SetFeaturesUnknownAborts", "default", Nothing, 0x77, 0, 0, 0, 0, 0xA0, 0xEF, kReady | ERR, ABRT, {}},
    {"WriteCacheOff", "default", Nothing, 0x82, 0, 0, 0, 0, 0xA0, 0xEF, kReady, 0, {}},
    {"ReadNativeMax28ClampsTo28Bits", "default", Nothing, 0, 0, 0, 0, 0, 0xE0, 0xF8, kReady, 0,
     [](Rig& r) {
         // On a drive larger than 28 bits, the 28-bit command reports the highest 28-bit address,
         // 0FFFFFFFh, spread over the LBA registers and the device nibble.
         EXPECT_EQ(r.Reg(3), 0xFF);
         EXPECT_EQ(r.Reg(4), 0xFF);
         EXPECT_EQ(r.Reg(5), 0xFF);
         EXPECT_EQ(r.Reg(6) & 0x0F, 0x0F);
     }},
    {"ReadNativeMaxWithoutHpaAborts", "old", Nothing, 0, 0, 0, 0, 0, 0xE0, 0xF8, kReady | ERR, ABRT, {}},
    {"SetMaxNotAfterReadNativeMaxAborts", "default", Nothing, 0, 0, 0, 0, 0x10, 0xE0, 0xF9, kReady | ERR, ABRT, {}},
    {"SecurityCommandsOnADriveWithoutThemAbort", "old", Nothing, 0, 0, 0, 0, 0, 0xA0, 0xF3, kReady | ERR, ABRT, {}},
    {"EraseUnitWithoutPrepareAborts", "default", Nothing, 0, 0, 0, 0, 0, 0xA0, 0xF4, kReady | ERR, ABRT, {}},
    {"DiagnosticLeavesTheSignature", "default", Nothing, 0, 0, 0, 0, 0, 0xA0, 0x90, kReady, 0,
     [](Rig& r) {
         // Error 01h, count 01h and LBA low 01h form the signature a drive that passed leaves
         // after diagnostics.
         EXPECT_EQ(r.Reg(1), 0x01);
         EXPECT_EQ(r.Reg(2), 0x01);
         EXPECT_EQ(r.Reg(3), 0x01);
     }},
};

INSTANTIATE_TEST_SUITE_P(Drive, Conformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Registers, HobBytesReadBackThroughDeviceControl) {
    Rig rig("default");
    rig.a.ch.Lba48 = true;
    WriteTaskFile(rig.a, AtaCommand::Lba48(0x27, 0, 0));  // READ NATIVE MAX ADDRESS EXT
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    // With the HOB bytes read back through device control, the 48-bit result is the native
    // maximum, 312581807, which is the last LBA of a 312581808-sector drive.
    EXPECT_EQ(ReadTaskFileLba(rig.a), 312581807u);
    // Bit 7 clear shows the alternate status port answers with a status after the HOB switch.
    EXPECT_EQ(rig.a.io->In8(0x376) & 0x80, 0);  // the alternate status is a status
}

TEST(Registers, SoftResetLeavesTheSignatureAndEndsAHang) {
    Rig rig("failing");
    IssueLba(rig.a, 0x40, 1, 70000010);  // inside the zone that hangs
    // A 1-second BSY time-out makes the wait give up on the hung drive. The 15-second value is
    // restored before the reset, so the reset's own wait can finish.
    rig.a.ch.BsyTimeout = BsyTimeoutTicks(1, rig.a.time);
    EXPECT_EQ(WaitNotBusy(rig.a), -1);
    rig.a.ch.BsyTimeout = BsyTimeoutTicks(15, rig.a.time);
    ResetDrive(rig.a);
    EXPECT_EQ(rig.log.LastText(), "Reset OK");
    EXPECT_EQ(rig.Status(), kReady);
    EXPECT_EQ(rig.Reg(1), 0x01);
    EXPECT_EQ(rig.Reg(2), 0x01);
    EXPECT_EQ(rig.Reg(3), 0x01);
    EXPECT_EQ(rig.Reg(4), 0x00);
    EXPECT_EQ(rig.Reg(5), 0x00);
}

TEST(Registers, AnAbsentSlaveAndAnEmptyBusAnswerAsOnARealBus) {
    Rig rig("default");
    // DevBit 10h points the library at the slave, so WaitReady polls the absent device.
    rig.a.ch.DevBit = 0x10;
    rig.a.io->Out8(0x176, 0xB0);  // select the slave: nobody there
    EXPECT_EQ(rig.Status(), 0x00);
    rig.a.io->Out8(0x173, 0x5A);
    EXPECT_EQ(rig.Reg(3), 0x5A);  // the master answers for the absent device
    EXPECT_FALSE(WaitReady(rig.a));
    EXPECT_EQ(rig.log.LastText(), "Waiting of readiness... Drive not ready!");
    rig.a.ch.DevBit = 0x00;
    SelectDevice(rig.a);
    // Power off through the adaptor: the drive is gone.
    rig.a.io->Out8(0x186, 0);
    EXPECT_EQ(rig.a.io->In8(0x186), 0);
    EXPECT_EQ(rig.Status(), 0xFF);
    EXPECT_EQ(rig.a.io->In8(0x376), 0xFF);
    rig.a.io->Out8(0x186, 1);
    EXPECT_EQ(rig.a.io->In8(0x186), 1);
    EXPECT_EQ(rig.Status() & BSY, BSY);  // spinning up
    EXPECT_GE(WaitNotBusy(rig.a), 0);
    // Ports nothing decodes.
    EXPECT_EQ(rig.a.io->In8(0x1F7), 0xFF);
    EXPECT_EQ(rig.a.io->In16(0x300), 0xFFFF);
}

TEST(Registers, WordsAndDoublewordsReadTheSameSector) {
    Rig rig("default");
    ASSERT_TRUE(rig.Identify());
    uint16_t words[256];
    std::copy(rig.a.ch.SectorBuf, rig.a.ch.SectorBuf + 256, words);
    ASSERT_TRUE(rig.Command(AtaCommand::Identify(1, 1)));
    ASSERT_TRUE(WaitDrq(rig.a));
    ReadDataDwords(rig.a);
    for (int i = 0; i < 128; ++i) {
        // Little-endian pairing: doubleword i is word 2i in the low half and word 2i + 1 in the
        // high half.
        EXPECT_EQ(rig.a.ch.DwordBuf[i], words[2 * i] | uint32_t{words[2 * i + 1]} << 16) << i;
    }
    // After 128 doublewords the whole sector has been taken, so DRQ is clear.
    EXPECT_EQ(rig.Status(), kReady);
}

TEST(Identify, ReflectsTheLiveState) {
    Rig rig("default");
    ASSERT_TRUE(rig.Identify());
    const uint16_t* w = rig.a.ch.SectorBuf;
    // Model text holds two characters per word with the first one in the high byte.
    EXPECT_EQ(w[27], ('K' << 8) | 'V');
    EXPECT_NE(w[83] & 0x0400, 0);   // 48-bit
    EXPECT_NE(w[82] & 0x0400, 0);   // HPA
    EXPECT_EQ(w[88], 0x207F);       // UDMA 0-6 supported, 5 selected
    EXPECT_EQ(w[94] & 0xFF, 0xFE);
    EXPECT_NE(w[85] & 0x0020, 0);   // write cache on
    uint8_t sum = 0;
    // The byte sum over the whole sector is 0 modulo 256, and the signature A5h sits in the low
    // byte of word 255.
    for (int i = 0; i < 256; ++i) sum = static_cast<uint8_t>(sum + (w[i] & 0xFF) + (w[i] >> 8));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(w[255] & 0xFF, 0xA5);

    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0x42, 0x80)));  // AAM 80h
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0x82)));     // write cache off
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0x55)));     // look-ahead off
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0x03, 0x44)));  // UDMA 4
    ASSERT_TRUE(rig.Identify());
    EXPECT_EQ(w[94] & 0xFF, 0x80);
    EXPECT_EQ(w[85] & 0x0060, 0);
    // UDMA 4 moves the selected bit from 13 to 12: 207Fh becomes 107Fh, while the supported bits
    // 7Fh stay.
    EXPECT_EQ(w[88], 0x107F);
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0xC2, 0x80)));  // AAM off
    ASSERT_TRUE(rig.Identify());
    EXPECT_EQ(w[94] & 0xFF, 0x00);
    // After AAM is turned off, the level reads 00h and the AAM-enabled bit 9 of word 86 is clear.
    EXPECT_EQ(w[86] & 0x0200, 0);
}

TEST(Smart, SectorsCarryValidChecksumsAndTheTemperatureDrifts) {
    Rig rig("default");
    ASSERT_TRUE(rig.SmartData());
    const auto* b = reinterpret_cast<const uint8_t*>(rig.a.ch.SectorBuf);
    uint8_t sum = 0;
    // The SMART data sector and the thresholds sector each sum to 0 modulo 256.
    for (int i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    EXPECT_EQ(sum, 0);
    ASSERT_TRUE(rig.ReadIn(AtaCommand::Smart(AtaCommand::kSmartReadThresholds)));
    sum = 0;
    for (int i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    EXPECT_EQ(sum, 0);
    // Threshold entries are 12 bytes each, starting at offset 2. The fourth entry, at offset 38,
    // is attribute 5 with its threshold at 39.
    EXPECT_EQ(b[2 + 12 * 3], 5);   // attribute 5 ...
    EXPECT_EQ(b[3 + 12 * 3], 36);  // ... and its threshold
    std::set<int64_t> temps;
    // Thirty samples one virtual minute apart must show at least three temperatures, all from 36
    // to 40.
    for (int minute = 0; minute < 30; ++minute) {
        temps.insert(rig.SmartRaw(194));
        rig.clock.SleepMs(60000);
    }
    EXPECT_GE(temps.size(), 3u);
    EXPECT_GE(*temps.begin(), 36);
    EXPECT_LE(*temps.rbegin(), 40);
}

TEST(Smart, SelfTestProgressesAndCaptiveTestsKeepTheDriveBusy) {
    Rig rig("default");
    auto selfTestByte = [&] {
        EXPECT_TRUE(rig.SmartData());
        // Byte 363 of the SMART data is the self-test execution status.
        return reinterpret_cast<const uint8_t*>(rig.a.ch.SectorBuf)[363];
    };
    EXPECT_EQ(selfTestByte(), 0x00);
    ASSERT_TRUE(rig.Command(AtaCommand::Smart(0xD4, 0, 0x01)));  // short, off-line
    // F9h and then F5h are an off-line test in progress with 90% and then 50% remaining. After
    // about two minutes the result is a read failure.
    EXPECT_EQ(selfTestByte(), 0xF9);
    rig.clock.SleepMs(60000);
    EXPECT_EQ(selfTestByte(), 0xF5);
    rig.clock.SleepMs(61000);
    EXPECT_EQ(selfTestByte(), 0x70);  // the default drive has unreadable sectors: read failure
    ASSERT_TRUE(rig.Command(AtaCommand::Smart(0xD4, 0, 0x02)));  // extended
    ASSERT_TRUE(rig.Command(AtaCommand::Smart(0xD4, 0, 0x7F)));  // abort
    // 10h is a test stopped by the host, after the abort subcommand 7Fh.
    EXPECT_EQ(selfTestByte(), 0x10);

    // Captive: busy for the whole test, the BSY time-out sees it.
    WriteTaskFile(rig.a, AtaCommand::Smart(0xD4, 0, 0x81));
    rig.a.ch.BsyTimeout = BsyTimeoutTicks(5, rig.a.time);
    EXPECT_EQ(WaitNotBusy(rig.a), -1);  // 5 s of a 2-minute test
    rig.clock.SleepMs(116000);
    // 5 s already waited plus 116 s slept passes the 120-second captive test, so BSY clears.
    EXPECT_GE(WaitNotBusy(rig.a), 0);
}

}  // namespace
}  // namespace kvl::test
