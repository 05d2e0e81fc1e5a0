// State machines of the virtual drive through the ports: security, the host protected area,
// reallocation on rewrite, the power adaptor's power cycle; and what a test asks of the drive:
// exact timing, faults, the log of what it was sent.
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

namespace kvl::test {
namespace {

// A small drive whose every command is busy for exactly 1 ms plus its slow sectors.
const char kExactDrive[] = R"({"drive": {"capacity": {"lba48": false, "sectors": 100000},
  "timing": {"exact_command_ms": 1},
  "defects": {"unreadable": [70000], "slow": [{"lba": 40, "count": 1, "ms": 2.5}]}}})";

// Virtual microseconds from writing the command until the drive is no longer busy.
double BusyUs(Rig& rig, const AtaCommand& cmd) {
    WriteTaskFile(rig.a, cmd);
    const uint64_t start = rig.clock.ReadTsc();
    while (rig.Status() & 0x80) {
    }
    return static_cast<double>(rig.clock.ReadTsc() - start) / 3000.0;
}

TEST(ExactTiming, EveryCommandIsBusyForItsTimeAndItsSlowSectorsOnly) {
    Rig rig("exact.json", kExactDrive);
    const struct {
        const char* name;
        AtaCommand cmd;
        double us;
    } cases[] = {
        {"near", AtaCommand::Lba28(0x40, 16, 0), 1000},
        {"far seek costs nothing", AtaCommand::Lba28(0x40, 16, 99000), 1000},
        {"slow sector", AtaCommand::Lba28(0x40, 16, 32), 3500},
        {"unreadable sector, no retries", AtaCommand::Lba28(0x40, 16, 69990), 1000},
        {"recalibrate", AtaCommand::NoData(0x10), 1000},
        {"standby", AtaCommand::NoData(0xE0), 1000},
        {"no spin-up after standby", AtaCommand::Lba28(0x40, 1, 5), 1000},
    };
    for (const auto& c : cases) {
        const double us = BusyUs(rig, c.cmd);
        EXPECT_GE(us, c.us) << c.name;
        EXPECT_LT(us, c.us + 5) << c.name;  // a few polls of a microsecond each
    }
    // A slow sector that appears while the drive runs counts the same.
    ASSERT_TRUE(rig.vm->WithDrive([](AtaDevice& d) { d.media.MakeSlow({500, 1, 4.0}); }));
    EXPECT_GE(BusyUs(rig, AtaCommand::Lba28(0x40, 16, 496)), 5000);
}

TEST(Faults, CommandsEndAsTheFaultSays) {
    using Kind = CommandFault::Kind;
    struct Case {
        const char* name;
        CommandFault fault;
        AtaCommand cmd;
        uint8_t status;  // BSY DRDY DRQ ERR of the result
        uint8_t error;
        int64_t lba;     // the LBA registers afterwards, -1 unchecked
    } cases[] = {
        {"abort by opcode", {Kind::Abort, 0xEC}, AtaCommand::Identify(), 0x41, ABRT, -1},
        {"unc at a sector", {Kind::Unc, -1, 20}, AtaCommand::Lba28(0x40, 16, 16), 0x41, UNC, 20},
        {"idnf at a sector", {Kind::Idnf, 0x40, 21}, AtaCommand::Lba28(0x40, 16, 16), 0x41, IDNF, 21},
        {"sector outside the command", {Kind::Unc, -1, 40}, AtaCommand::Lba28(0x40, 16, 16), 0x40, 0, -1},
        {"other opcode", {Kind::Abort, 0x20}, AtaCommand::Lba28(0x40, 16, 16), 0x40, 0, -1},
        {"no data phase", {Kind::NoData, 0xEC}, AtaCommand::Identify(), 0x40, 0, -1},
        {"hang", {Kind::Hang}, AtaCommand::NoData(0xE5), 0x80, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("exact.json", kExactDrive);
        rig.vm->WithDrive([&](AtaDevice& d) { d.faults.push_back(c.fault); });
        WriteTaskFile(rig.a, c.cmd);
        rig.clock.Advance(rig.clock.TicksFromMicros(2000));
        EXPECT_EQ(rig.Status() & 0xC9, c.status);
        if (c.status & ERR) {
            EXPECT_EQ(rig.Error(), c.error);
        }
        if (c.lba >= 0) {
            EXPECT_EQ(rig.Reg(3) | rig.Reg(4) << 8 | rig.Reg(5) << 16, c.lba);
        }
    }
    // A hang lasts until a reset.
    Rig rig("exact.json", kExactDrive);
    rig.vm->WithDrive([](AtaDevice& d) { d.faults.push_back({Kind::Hang}); });
    WriteTaskFile(rig.a, AtaCommand::NoData(0xE5));
    rig.clock.Advance(rig.clock.TicksFromMicros(1e6));
    EXPECT_EQ(rig.Status() & 0x80, 0x80);
    SoftReset(rig.a);
    EXPECT_GE(WaitNotBusy(rig.a), 0);
}

TEST(Faults, SkipAndTimesPickTheCommandsHit) {
    Rig rig("exact.json", kExactDrive);
    rig.vm->WithDrive([](AtaDevice& d) { d.faults.push_back({CommandFault::Kind::Abort, 0x40, -1, 1, 2}); });
    std::string outcomes;
    for (int i = 0; i < 5; ++i) outcomes += rig.Command(AtaCommand::Lba28(0x40, 1, i)) ? 'o' : 'x';
    EXPECT_EQ(outcomes, "oxxoo");
}

TEST(CommandLog, WhatWasSentInOrder) {
    Rig rig("exact.json", kExactDrive);
    rig.vm->WithDrive([](AtaDevice& d) { d.logSent = true; });
    rig.Command(AtaCommand::Lba28(0x40, 16, 32));
    SoftReset(rig.a);
    WaitNotBusy(rig.a);
    rig.Command(AtaCommand::SetFeatures(0x03, 0x0C));
    rig.Command(AtaCommand::Lba28(0x40, 0, 1000));  // a count of 0 is 256
    std::vector<SentCommand> sent;
    rig.vm->WithDrive([&](AtaDevice& d) { sent = d.sent; });
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].regs.command, 0x40);
    EXPECT_EQ(sent[0].lba, 32);
    EXPECT_EQ(sent[0].count, 16u);
    EXPECT_TRUE(sent[1].reset);
    EXPECT_EQ(sent[2].regs.command, 0xEF);
    EXPECT_EQ(sent[2].regs.features, 0x03);
    EXPECT_EQ(sent[2].regs.count, 0x0C);
    EXPECT_EQ(sent[2].lba, -1) << "SET FEATURES names no sectors";
    EXPECT_EQ(sent[3].lba, 1000);
    EXPECT_EQ(sent[3].count, 256u);
}

}  // namespace
}  // namespace kvl::test
