// State machines of the virtual drive through the ports: security, the host protected area,
// reallocation on rewrite, the power adaptor's power cycle.
#include <gtest/gtest.h>

#include <cstring>

#include "sim_rig.h"

namespace kvl::test {
namespace {

constexpr uint8_t ERR = 0x01, ABRT = 0x04, IDNF = 0x10, UNC = 0x40;
constexpr uint8_t SET_PASSWORD = 0xF1, UNLOCK = 0xF2, ERASE_PREPARE = 0xF3, ERASE_UNIT = 0xF4,
                  DISABLE_PASSWORD = 0xF6;

// The security parameter block in SectorBuf: word 0 identifier and level, words 1-16 the password.
void PasswordBlock(Rig& r, bool master, bool levelMax, const char* password) {
    ClearSectorBuf(r.a);
    r.a.ch.SectorBuf[0] = static_cast<uint16_t>((master ? 1 : 0) | (levelMax ? 0x100 : 0));
    std::memcpy(reinterpret_cast<uint8_t*>(r.a.ch.SectorBuf) + 2, password, std::strlen(password));
}

bool Security(Rig& r, uint8_t cmd, bool master, bool levelMax, const char* password) {
    PasswordBlock(r, master, levelMax, password);
    return r.WriteOut(AtaCommand::Security(cmd));
}

uint16_t SecurityWord(Rig& r) {
    EXPECT_TRUE(r.Identify());
    return r.a.ch.SectorBuf[128];
}

bool ReadOk(Rig& r, int64_t lba) { return ReadSector(r.a, lba).Ok(); }

TEST(Security, LockedDriveUnlocksWithTheUserPasswordAndCountsWrongAttempts) {
    Rig rig("locked");
    EXPECT_EQ(SecurityWord(rig) & 0x1F, 0x07);  // supported, enabled, locked
    EXPECT_FALSE(ReadOk(rig, 0));
    EXPECT_EQ(rig.Error(), ABRT);

    // Five wrong passwords and even the right one is refused until power-off.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Security(rig, UNLOCK, false, false, "wrong")) << i;
    EXPECT_EQ(SecurityWord(rig) & 0x10, 0x10);  // attempts expired
    EXPECT_FALSE(rig.Command(AtaCommand::NoData(UNLOCK)));

    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(SecurityWord(rig) & 0x1F, 0x07);
    EXPECT_TRUE(Security(rig, UNLOCK, false, false, "korvelin"));
    EXPECT_EQ(SecurityWord(rig) & 0x1F, 0x03);  // enabled, unlocked
    EXPECT_TRUE(ReadOk(rig, 0));

    // The master password unlocks at the high level too.
    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_TRUE(Security(rig, UNLOCK, true, false, "master"));
    EXPECT_TRUE(Security(rig, DISABLE_PASSWORD, false, false, "korvelin"));
    EXPECT_EQ(SecurityWord(rig) & 0x1F, 0x01);
    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_TRUE(ReadOk(rig, 0));  // no password any more: not locked after power-on
}

TEST(Security, MaximumLevelLocksOutTheMasterUntilAnErase) {
    Rig rig("default");
    EXPECT_EQ(SecurityWord(rig) & 0x1FF, 0x01);
    ASSERT_TRUE(Security(rig, SET_PASSWORD, true, false, "boss"));       // master password
    ASSERT_TRUE(Security(rig, SET_PASSWORD, false, true, "secret"));     // user, maximum level
    EXPECT_EQ(SecurityWord(rig) & 0x1FF, 0x103);  // enabled at maximum, not locked yet
    ClearSectorBuf(rig.a);
    rig.a.ch.SectorBuf[0] = 0x1234;
    ASSERT_TRUE(WriteSectorVerified(rig.a, 500));  // some data to be erased

    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(SecurityWord(rig) & 0x1FF, 0x107);
    EXPECT_FALSE(Security(rig, UNLOCK, true, false, "boss"));  // the master cannot unlock at maximum
    EXPECT_FALSE(Security(rig, SET_PASSWORD, false, false, "x"));  // nor can a locked drive take a password

    // ERASE PREPARE + ERASE UNIT with the master password: busy for word 89 x 2 minutes.
    ASSERT_TRUE(rig.Identify());
    const uint16_t eraseUnits = rig.a.ch.SectorBuf[89];
    EXPECT_EQ(eraseUnits, 28);
    ASSERT_TRUE(rig.Command(AtaCommand::NoData(ERASE_PREPARE)));
    PasswordBlock(rig, true, false, "boss");
    ASSERT_TRUE(rig.Command(AtaCommand::NoData(ERASE_UNIT)));
    ASSERT_TRUE(WaitDrq(rig.a));
    const uint64_t start = rig.clock.ReadTsc();
    rig.a.io->OutString16(0x170, rig.a.ch.SectorBuf, 256);
    EXPECT_TRUE(IsBusy(rig.a));
    rig.clock.SleepMs(eraseUnits * 2 * 60000u - 1000);
    EXPECT_TRUE(IsBusy(rig.a));
    rig.clock.SleepMs(2000);
    EXPECT_FALSE(IsBusy(rig.a));
    EXPECT_GE(rig.clock.ReadTsc() - start, uint64_t{eraseUnits} * 2 * 60 * 3000000000ull);
    EXPECT_EQ(SecurityWord(rig) & 0x1FF, 0x01);  // disabled, unlocked
    ASSERT_TRUE(ReadOk(rig, 500));
    EXPECT_EQ(rig.a.ch.SectorBuf[0], 0);  // the user data is gone
}

TEST(Security, FrozenDriveRefusesEverySecurityCommand) {
    Rig rig("default");
    ASSERT_TRUE(rig.Command(AtaCommand::NoData(0xF5)));  // FREEZE LOCK
    EXPECT_EQ(SecurityWord(rig) & 0x08, 0x08);
    for (uint8_t cmd : {SET_PASSWORD, UNLOCK, ERASE_PREPARE, DISABLE_PASSWORD}) {
        EXPECT_FALSE(rig.Command(AtaCommand::NoData(cmd))) << std::hex << int(cmd);
        EXPECT_EQ(rig.Error(), ABRT);
    }
}

// READ NATIVE MAX then SET MAX with the size - 1 as the LBA and the permanence in count bit 0.
bool SetMax(Rig& r, int64_t size, bool permanent) {
    r.a.ch.Lba48 = true;
    IssueLba(r.a, 0xF8, 0, 0);
    if (WaitNotBusy(r.a) < 0 || ReadErrorIfAny(r.a) != 0) return false;
    ReadTaskFileLba(r.a);  // register reads and the HOB switch do not break the pair
    IssueLba(r.a, 0xF9, permanent ? 1 : 0, size - 1);
    return WaitNotBusy(r.a) >= 0 && ReadErrorIfAny(r.a) == 0;
}

TEST(Hpa, SetMaxRulesOfOnePowerCycle) {
    Rig rig("default");
    EXPECT_EQ(rig.IdentifyMax(), 312500000u);

    EXPECT_FALSE(SetMax(rig, 312581809, false));  // above the native size
    EXPECT_EQ(rig.Error(), IDNF);
    EXPECT_TRUE(SetMax(rig, 200000000, false));  // volatile
    EXPECT_EQ(rig.IdentifyMax(), 200000000u);
    EXPECT_FALSE(ReadSector(rig.a, 200000000));  // beyond the new maximum
    EXPECT_EQ(rig.Error(), IDNF);
    EXPECT_FALSE(SetMax(rig, 250000000, true));  // a second SET MAX in this power cycle
    EXPECT_EQ(rig.Error(), IDNF);

    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(rig.IdentifyMax(), 312500000u);  // the volatile size is gone
    EXPECT_TRUE(SetMax(rig, 312581808, true));  // the whole native size, permanently
    rig.vm->PowerCycle();
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(rig.IdentifyMax(), 312581808u);

    // Anything between READ NATIVE MAX and SET MAX breaks the pair.
    rig.a.ch.Lba48 = true;
    IssueLba(rig.a, 0xF8, 0, 0);
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    ASSERT_TRUE(rig.Command(AtaCommand::NoData(0xE5)));
    IssueLba(rig.a, 0xF9, 0, 1000);
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(ReadErrorIfAny(rig.a), ABRT);
}

TEST(Defects, RewritingAnUnreadableSectorReallocatesIt) {
    Rig rig("default");
    const int64_t bad = 98765432;
    EXPECT_EQ(rig.SmartRaw(5), 0);
    EXPECT_EQ(rig.SmartRaw(197), 3);
    EXPECT_FALSE(ReadSector(rig.a, bad));
    EXPECT_EQ(rig.Error(), UNC);
    EXPECT_EQ(rig.Status() & ERR, ERR);

    ClearSectorBuf(rig.a);
    EXPECT_TRUE(WriteSectorVerified(rig.a, bad));
    EXPECT_TRUE(ReadSector(rig.a, bad));
    EXPECT_EQ(rig.SmartRaw(5), 1);
    EXPECT_EQ(rig.SmartRaw(197), 2);

    // WRITE LONG leaves an uncorrectable sector behind; a rewrite reallocates it again.
    ASSERT_TRUE(ReadSector(rig.a, 4000));
    WriteTaskFile(rig.a, AtaCommand::Lba28(0x32, 1, 4000));
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    ASSERT_TRUE(WaitDrq(rig.a));
    rig.a.io->OutString16(0x170, rig.a.ch.SectorBuf, 260);
    ASSERT_GE(WaitNotBusy(rig.a), 0);
    EXPECT_EQ(ReadErrorIfAny(rig.a), 0);
    EXPECT_FALSE(ReadSector(rig.a, 4000));
    EXPECT_EQ(rig.Error(), UNC);
    EXPECT_EQ(rig.SmartRaw(197), 3);
    EXPECT_TRUE(WriteSectorVerified(rig.a, 4000));
    EXPECT_EQ(rig.SmartRaw(5), 2);
}

TEST(Defects, WrittenDataReadsBackAndNeverWrittenSectorsReadZero) {
    Rig rig("default");
    ASSERT_TRUE(ReadSector(rig.a, 777));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(rig.a.ch.SectorBuf[i], 0);
    for (int i = 0; i < 256; ++i) rig.a.ch.SectorBuf[i] = static_cast<uint16_t>(i * 257);
    ASSERT_TRUE(WriteSectorVerified(rig.a, 777));
    ClearSectorBuf(rig.a);
    ASSERT_TRUE(ReadSector(rig.a, 777));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(rig.a.ch.SectorBuf[i], i * 257);
}

TEST(Defects, MultiSectorReadStopsAtTheUnreadableSector) {
    Rig rig("default");
    WriteTaskFile(rig.a, AtaCommand::Lba28(0x20, 4, 1234565));  // 1234567 is the third sector
    int sectors = 0;
    while (WaitNotBusy(rig.a) >= 0 && (rig.Status() & 0x08)) {
        ReadDataDwords(rig.a);  // 128 doublewords: one sector
        ++sectors;
    }
    EXPECT_EQ(sectors, 2);
    EXPECT_EQ(ReadErrorIfAny(rig.a), UNC);
    EXPECT_EQ(ReadTaskFileLba(rig.a), 1234567u);
}

}  // namespace
}  // namespace kvl::test
