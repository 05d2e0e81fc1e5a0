// The machine around the drives (PCI space, speaker, channels), the timing model on the
// virtual clock, real passports replayed, and profile errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "scratch_dir.h"
#include "sim_rig.h"
#include "ata/counting_port_space.h"
#include "sim/builtin_profiles.h"

#include <sys/stat.h>

namespace kvl::test {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t PciRead(Rig& r, int bus, int dev, int fn, int reg) {
    r.a.io->Out32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | reg);
    return r.a.io->In32(0xCFC);
}

TEST(Machine, PciSpaceListsTheProfilesControllers) {
    Rig rig("default");
    EXPECT_EQ(PciRead(rig, 0, 31, 1, 0x00), 0x24DB8086u);
    EXPECT_EQ(PciRead(rig, 0, 31, 1, 0x08) >> 16, 0x0101u);
    EXPECT_EQ(PciRead(rig, 0, 31, 1, 0x10), 0u);            // legacy mode: empty BARs
    EXPECT_EQ(PciRead(rig, 0, 31, 0, 0x0C) >> 16 & 0x80, 0x80u);  // multi-function
    EXPECT_EQ(PciRead(rig, 2, 5, 0, 0x10) & 0xFFFC, 0xD400u);
    EXPECT_EQ((PciRead(rig, 2, 5, 0, 0x14) & 0xFFFC) + 2, 0xD802u);
    EXPECT_EQ(PciRead(rig, 0, 7, 0, 0x00), 0xFFFFFFFFu);  // an empty slot
}

TEST(Machine, TheCustomChannelOfTheAddInControllerHasItsOwnDrive) {
    Rig rig("default");
    rig.a.ch.BasePort = 0xD400;
    rig.a.ch.CtrlPort = rig.a.ch.StatusPort = 0xD802;
    ASSERT_TRUE(rig.Identify());
    EXPECT_EQ(rig.a.ch.SectorBuf[27], ('K' << 8) | 'V');
    EXPECT_EQ(rig.a.ch.SectorBuf[31], ('I' << 8) | 'M');  // "KVL OLDTIMER"
    EXPECT_EQ(rig.a.ch.SectorBuf[83] & 0x0400, 0);
}

TEST(Machine, SpeakerRecordsEachTone) {
    Rig rig("default");
    for (uint16_t divisor : {300, 700}) {
        rig.a.io->Out8(0x43, 0xB6);
        rig.a.io->Out8(0x42, static_cast<uint8_t>(divisor));
        rig.a.io->Out8(0x42, static_cast<uint8_t>(divisor >> 8));
        rig.a.io->Out8(0x61, rig.a.io->In8(0x61) | 3);
        rig.clock.SleepMs(70);
        rig.a.io->Out8(0x61, 0);
    }
    const auto tones = rig.vm->Tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].divisor, 300);
    EXPECT_EQ(tones[1].divisor, 700);
    EXPECT_NEAR(tones[0].durationMs, 70.0, 0.1);
}

// Milliseconds a non-data command keeps the drive busy.
double BusyMs(Rig& r, uint8_t cmd, uint16_t count, int64_t lba) {
    const uint64_t t0 = r.clock.ReadTsc();
    IssueLba(r.a, cmd, count, lba);
    EXPECT_GE(WaitNotBusy(r.a), 0);
    return static_cast<double>(r.clock.ReadTsc() - t0) / 3000.0 / 1000.0;
}

TEST(Timing, ReadsWithoutLookAheadWaitARevolutionSoTheRpmComesOut) {
    Rig rig("default");
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0x55)));  // look-ahead off
    auto readsIn = [&](double seconds) {
        const uint64_t end = rig.clock.ReadTsc() + static_cast<uint64_t>(seconds * 3e9);
        int reads = 0;
        for (int64_t lba = 1; rig.clock.ReadTsc() <= end; ++lba, ++reads) EXPECT_TRUE(ReadSector(rig.a, lba));
        return reads;
    };
    EXPECT_NEAR(readsIn(3.739) * 16, 7200, 7200 * 0.03);
    ASSERT_TRUE(rig.Command(AtaCommand::SetFeatures(0xAA)));  // look-ahead on: from the buffer
    EXPECT_GT(readsIn(3.739) * 16, 7200 * 5);
}

TEST(Timing, SeeksMediaRateAndSlowSectors) {
    Rig rig("default");
    // Random single-sector verifies: a seek plus half a revolution on average.
    uint32_t seed = 1;
    double sum = 0;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        sum += BusyMs(rig, 0x40, 1, (seed >> 4) % 268000000);
    }
    EXPECT_NEAR(sum / n, 8.5 + 4.17 + 0.12, 2.0);
    // Sequential 256-sector verifies stream at the zone's media rate: faster outside.
    BusyMs(rig, 0x40, 256, 1000);
    const double outer = BusyMs(rig, 0x40, 256, 1256);
    BusyMs(rig, 0x40, 256, 260000000);
    const double inner = BusyMs(rig, 0x40, 256, 260000256);
    EXPECT_NEAR(outer, 256 * 512 / 78e6 * 1000, 0.3);
    EXPECT_GT(inner, outer * 1.5);
    // A slow spot costs its extra latency.
    BusyMs(rig, 0x40, 256, 5000000 - 256);
    EXPECT_GT(BusyMs(rig, 0x40, 256, 5000000), 60.0);
}

// An idle drive fills its look-ahead buffer and stops: after a pause the host gets the buffer at
// once and then the media rate again, never the time it was away.
TEST(Timing, AnIdleDriveDoesNotBankTheTimeItWasAway) {
    Rig rig("default");
    const auto blocks = [&](int64_t from, int n) {
        double ms = 0;
        for (int i = 0; i < n; ++i) ms += BusyMs(rig, 0x40, 256, from + 256 * i);
        return ms;
    };
    blocks(1000, 4);
    const double streaming = blocks(1000 + 4 * 256, 200);
    rig.clock.Advance(static_cast<uint64_t>(20 * 3e9));  // twenty seconds paused
    const double afterPause = blocks(1000 + 204 * 256, 200);
    EXPECT_NEAR(afterPause, streaming, streaming * 0.45) << "streaming " << streaming << " ms";
}

std::vector<int64_t> Walk(const char* profile) {
    Rig rig(profile);
    std::vector<int64_t> times;
    rig.a.ch.Lba48 = true;
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        IssueLba(rig.a, i % 3 == 0 ? 0x20 : 0x40, 16, (seed >> 3) % 150000000);
        times.push_back(WaitNotBusy(rig.a));
        if (rig.Status() & 0x08) {
            for (int s = 0; s < 16; ++s) {
                WaitDrq(rig.a);
                ReadDataDwords(rig.a);
                WaitNotBusy(rig.a);
            }
        }
        times.push_back(static_cast<int64_t>(rig.clock.ReadTsc()));
    }
    return times;
}

TEST(Timing, TwoRunsOnTheVirtualClockGiveTheSameFigures) {
    EXPECT_EQ(Walk("failing"), Walk("failing"));
}

// ---- Real drives: their passport and S.M.A.R.T. sectors answered byte for byte.

std::vector<uint8_t> BufferBytes(const Rig& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(r.a.ch.SectorBuf);
    return {b, b + 512};
}

TEST(RealDrives, PassportAndSmartFilesAnswerByteForByte) {
    const std::filesystem::path root = std::filesystem::path(KVL_SHARED_DATA) / "drives";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    int drives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::filesystem::path dir = entry.path();
        SCOPED_TRACE(dir.filename().string());
        const nlohmann::json profile = {{"drive",
                                         {{"passport", (dir / "identify.bin").string()},
                                          {"smart_data", (dir / "smart.bin").string()},
                                          {"smart_thresholds", (dir / "thresholds.bin").string()}}}};
        Rig rig("real.json", profile.dump());
        ASSERT_TRUE(rig.Identify());
        EXPECT_EQ(BufferBytes(rig), ReadFile(dir / "identify.bin"));
        ASSERT_TRUE(rig.SmartData());
        EXPECT_EQ(BufferBytes(rig), ReadFile(dir / "smart.bin"));
        ASSERT_TRUE(rig.ReadIn(AtaCommand::Smart(AtaCommand::kSmartReadThresholds)));
        EXPECT_EQ(BufferBytes(rig), ReadFile(dir / "thresholds.bin"));

        std::ifstream src(dir / "source.json");
        const nlohmann::json source = nlohmann::json::parse(src, nullptr, false);
        if (source.is_object() && source.contains("smart_return_status_good")) {
            ASSERT_TRUE(rig.Command(AtaCommand::Smart(0xDA)));
            const bool good = rig.Reg(4) == 0x4F && rig.Reg(5) == 0xC2;
            EXPECT_EQ(good, source["smart_return_status_good"].get<bool>());
        }

        // A live change is patched in; the checksum follows when the block carries one.
        const std::vector<uint8_t> before = ReadFile(dir / "identify.bin");
        if (rig.Command(AtaCommand::SetFeatures(0x82)) && rig.Identify()) {
            const std::vector<uint8_t> after = BufferBytes(rig);
            EXPECT_EQ(after[170] & 0x20, 0);  // word 85 bit 5
            if (before[510] == 0xA5) {
                uint8_t sum = 0;
                for (uint8_t b : after) sum = static_cast<uint8_t>(sum + b);
                EXPECT_EQ(sum, 0);
            }
        }
        ++drives;
    }
    EXPECT_GT(drives, 0);
}

// The profiles built into the program are the shipped files, byte for byte, and each loads.
TEST(BuiltinProfiles, AreTheShippedFilesAndLoad) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KVL_SOURCE_DIR) + "/profiles")) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const BuiltinProfile* p = FindBuiltinProfile(name);
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        EXPECT_EQ(p->text, std::string(bytes.begin(), bytes.end()));
        MachineProfile m;
        std::string error;
        EXPECT_TRUE(LoadMachineProfile(BuiltinProfilePath(name), m, error)) << error;
    }
    EXPECT_EQ(BuiltinProfiles().size(), files);
    EXPECT_EQ(FindBuiltinProfile("nosuch"), nullptr);
}

// RETURN STATUS: only a pre-failure attribute (flag bit 0) at or below its threshold fails the
// drive; a worn old-age one (a laptop drive's load cycles, its reallocation events) does not.
TEST(SmartStatus, OnlyPreFailureAttributesDecide) {
    struct Row {
        const char* flags;
        int value, threshold;
        bool good;
    };
    const Row rows[] = {
        {"0032", 1, 30, true},    // old-age, below its threshold
        {"0032", 30, 30, true},   // old-age, at it
        {"0033", 30, 30, false},  // pre-failure, at it
        {"000F", 5, 6, false},    // pre-failure, below it
        {"000F", 7, 6, true},     // pre-failure, above it
        {"0033", 1, 0, true},     // no threshold
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.flags) + " value " + std::to_string(row.value) + " threshold " +
                     std::to_string(row.threshold));
        const nlohmann::json attribute = {{"id", 193}, {"flags", row.flags}, {"value", row.value},
                                          {"worst", row.value}, {"threshold", row.threshold}, {"raw", 0}};
        const nlohmann::json profile = {
            {"drive", {{"capacity", {{"sectors", 1000000}}}, {"smart", {{"attributes", {attribute}}}}}}};
        Rig rig("status.json", profile.dump());
        ASSERT_TRUE(rig.Command(AtaCommand::Smart(0xDA)));
        const bool good = rig.Reg(4) == 0x4F && rig.Reg(5) == 0xC2;
        EXPECT_EQ(good, row.good);
    }
}

// A wait on a hung drive costs the whole time-out on the virtual clock but only a few looks:
// the drive says it will not answer, so the clock goes to the deadline at once; a reset ends
// the hang. A long busy time that ends inside the time-out (a retried unreadable sector) ends
// the wait as it would by polling, with the drive's busy time, and costs a few looks too.
TEST(Hang, AWaitedOutTimeOutCostsTheClockButNoPolling) {
    Rig rig("failing");
    CountingPortSpace counting(*rig.vm);
    rig.a.io = &counting;
    struct Wait {
        const char* name;
        uint64_t timeout;
        bool (*wait)(AtaContext&);
    };
    const Wait waits[] = {
        {"BSY", rig.a.ch.BsyTimeout, [](AtaContext& a) { return WaitNotBusy(a) >= 0; }},
        {"DRQ", rig.a.ch.DrqTimeout, [](AtaContext& a) { return WaitDrq(a); }},
        {"DRDY", rig.a.ch.DrdyTimeout, [](AtaContext& a) { return WaitReady(a); }},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        ASSERT_GE(w.timeout, rig.clock.TicksFromMicros(1e5));  // a hundred thousand looks if polled
        ASSERT_TRUE(IssueLba(rig.a, 0x20, 1, 70000000));     // the failing drive hangs there
        const uint64_t start = rig.clock.ReadTsc();
        counting.count = 0;
        EXPECT_FALSE(w.wait(rig.a));
        EXPECT_GE(rig.clock.ReadTsc() - start, w.timeout);
        EXPECT_LT(counting.count.load(), 20u);
        SoftReset(rig.a);
        EXPECT_GE(WaitNotBusy(rig.a), 0);
    }
    // The failing drive retries its unreadable sector 1000000 for seconds.
    ASSERT_TRUE(IssueLba(rig.a, 0x40, 1, 1000000));
    counting.count = 0;
    const int32_t units = WaitNotBusy(rig.a);
    EXPECT_GT(units, 10000);  // 0.1 ms units: more than a second
    EXPECT_LT(static_cast<uint64_t>(units), rig.a.ch.BsyTimeout / static_cast<uint64_t>(rig.a.time.BusyDivisor));
    EXPECT_LT(counting.count.load(), 20u);
    EXPECT_TRUE(rig.Status() & 0x01);  // ERR: the sector stayed unreadable
}

TEST(Media, AnImageIsReadAndOnlyWrittenWhenTheProfileSaysSo) {
    const std::filesystem::path image = std::filesystem::temp_directory_path() / "kvl_sim_image_test.img";
    {
        std::vector<uint8_t> disk(64 * 512, 0);
        disk[510] = 0x55;
        disk[511] = 0xAA;
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), 64 * 512);
    }
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        const nlohmann::json profile = {
            {"drive", {{"capacity", {{"sectors", 1000}}}, {"image", {{"file", image.string()}, {"writable", writable}}}}}};
        Rig rig("image.json", profile.dump());
        ASSERT_TRUE(ReadSector(rig.a, 0));
        EXPECT_EQ(rig.a.ch.SectorBuf[255], 0xAA55);
        rig.a.ch.SectorBuf[255] = 0x0000;
        ASSERT_TRUE(WriteSectorVerified(rig.a, 0));
        ASSERT_TRUE(ReadSector(rig.a, 0));
        EXPECT_EQ(rig.a.ch.SectorBuf[255], 0);
        ASSERT_TRUE(ReadSector(rig.a, 500));  // beyond the image: zeros
        EXPECT_EQ(rig.a.ch.SectorBuf[0], 0);
        const std::vector<uint8_t> file = ReadFile(image);
        EXPECT_EQ(file[511], writable ? 0x00 : 0xAA);
    }
    std::filesystem::remove(image);
}

TEST(Machine, MasterAndSlaveShareTheChannel) {
    const std::string json = R"({"drive": ")" + ProfilePath("old") + R"(", "slave": ")" + ProfilePath("locked") + R"("})";
    Rig rig("twin.json", json);
    ASSERT_TRUE(rig.Identify());
    EXPECT_EQ(rig.a.ch.SectorBuf[128] & 0x04, 0);  // the master: no security
    rig.a.ch.DevBit = 0x10;
    ASSERT_TRUE(WaitReady(rig.a));
    ASSERT_TRUE(rig.Identify());
    EXPECT_EQ(rig.a.ch.SectorBuf[128] & 0x04, 0x04);  // the slave: locked
    EXPECT_FALSE(ReadSector(rig.a, 0));
    ResetDrive(rig.a);  // both devices reset; the slave is selected again afterwards
    EXPECT_EQ(rig.log.LastText(), "Reset OK");
    rig.a.ch.DevBit = 0x00;
    SelectDevice(rig.a);
    EXPECT_TRUE(ReadSector(rig.a, 0));
}

// ---- Profiles that are wrong say where.

struct BadProfile {
    const char* name;
    const char* json;
    const char* message;
};

class ProfileErrors : public ::testing::TestWithParam<BadProfile> {};

TEST_P(ProfileErrors, NameTheFileAndTheField) {
    MachineProfile m;
    std::string error;
    EXPECT_FALSE(ParseMachineProfile(GetParam().json, "/tmp/bad.json", m, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

const BadProfile kBad[] = {
    {"NotJson", "{ drive: ", "/tmp/bad.json: not valid JSON"},
    {"TopLevelNotAnObject", "[1, 2]", "/tmp/bad.json: (top level): expected an object"},
    {"NoDrive", "{}", "/tmp/bad.json: drive: missing"},
    {"NoCapacity", R"({"drive": {"model": "X"}})", "drive.capacity: missing"},
    {"SectorsNotANumber", R"({"drive": {"capacity": {"sectors": "lots"}}})", "drive.capacity.sectors: expected a whole number"},
    {"TooLargeFor28Bits", R"({"drive": {"capacity": {"lba48": false, "sectors": 300000000}}})", "drive.capacity.sectors"},
    {"RpmOutOfRange", R"({"drive": {"capacity": {"sectors": 1000}, "timing": {"rpm": -5}}})", "drive.timing.rpm: expected a number from 1000"},
    {"MisspeltField", R"({"drive": {"capacity": {"sectors": 1000}, "modle": "X"}})", "drive.modle: unknown field"},
    {"MissingPassportFile", R"({"drive": {"passport": "nosuch.bin"}})", "drive.passport: '/tmp/nosuch.bin': no such file"},
    {"BadHex", R"({"drive": {"capacity": {"sectors": 1000}}, "pci": [{"vendor": "XYZ", "device_id": "1", "class": "1"}]})", "pci[0].vendor: expected hexadecimal digits"},
    {"BadDefect", R"({"drive": {"capacity": {"sectors": 1000}, "defects": {"unreadable": [{"count": 2}]}}})", "drive.defects.unreadable[0].lba: missing"},
    {"LockedWithoutPassword", R"({"drive": {"capacity": {"sectors": 1000}, "security": {"locked": true}}})", "drive.security.locked"},
    {"PasswordTooLong", R"({"drive": {"capacity": {"sectors": 1000}, "security": {"user_password": "0123456789012345678901234567890123"}}})", "drive.security.user_password: a password has at most 32 characters"},
    {"SlaveNamesAMissingProfile", R"({"drive": {"capacity": {"sectors": 1000}}, "slave": "nosuch.json"})", "slave: /tmp/nosuch.json: cannot read the profile: no such file"},
    {"ModelNotAscii", R"({"drive": {"model": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "capacity": {"sectors": 1000}}})",
     "drive.model: only printable ASCII characters"},
    {"SerialWithAControlCharacter", R"({"drive": {"serial": "AB\tC", "capacity": {"sectors": 1000}}})",
     "drive.serial: only printable ASCII characters"},
    {"DriveNamesANulFile", R"({"drive": "\u0000x.json"})", "drive: /tmp/\\x00x.json: cannot read the profile: a NUL character"},
};

INSTANTIATE_TEST_SUITE_P(Profile, ProfileErrors, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadProfile>& i) { return std::string(i.param.name); });

// Every file a profile names goes through the saved-file reader: a FIFO (which would wait for a
// writer for good), a device, a folder or a dangling link is refused with the field, the file
// and the reason.
TEST(Profile, NamedFilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
    const auto dir = ScratchDir("kvl_profile_files");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } cases[] = {
        {"drive profile a FIFO", R"({"drive": "fifo"})", "drive: " + fifo + ": cannot read the profile: not a regular file"},
        {"passport a FIFO", R"({"drive": {"passport": "fifo"}})", "drive.passport: '" + fifo + "': not a regular file"},
        {"S.M.A.R.T. data a FIFO", R"({"drive": {"capacity": {"sectors": 1000}, "smart_data": "fifo"}})",
         "drive.smart_data: '" + fifo + "': not a regular file"},
        {"thresholds a FIFO", R"({"drive": {"capacity": {"sectors": 1000}, "smart_thresholds": "fifo"}})",
         "drive.smart_thresholds: '" + fifo + "': not a regular file"},
        {"passport a device", R"({"drive": {"passport": "/dev/null"}})", "drive.passport: '/dev/null': not a regular file"},
        {"passport a folder", R"({"drive": {"passport": "/"}})", "drive.passport: '/': a folder, not a file"},
        {"passport a dangling link", R"({"drive": {"passport": "dangling"}})", "'" + (dir / "dangling").string() + "': no such file"},
    };
    for (const Case& c : cases) {
        MachineProfile m;
        std::string error;
        EXPECT_FALSE(ParseMachineProfile(c.json, (dir / "p.json").string(), m, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    MachineProfile m;
    std::string error;
    EXPECT_FALSE(LoadMachineProfile(fifo, m, error));
    EXPECT_EQ(error, fifo + ": cannot read the profile: not a regular file");
}

TEST(Profile, ShippedProfilesLoad) {
    for (const char* name : {"default", "old", "locked", "failing"}) {
        MachineProfile m;
        std::string error;
        EXPECT_TRUE(LoadMachineProfile(ProfilePath(name), m, error)) << error;
    }
}

}  // namespace
}  // namespace kvl::test
