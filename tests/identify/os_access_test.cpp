/*
 * Tests OsDriveAccess over three device bindings: a scripted FakeDevice that records each control
 * code and command block, a PortDiskDevice that drives a VirtualMachine through its task file, and
 * on Linux SgIoDiskDevice. The checks cover the 32-byte command block layout, that a request is a
 * version query followed by one data or no-data command, the error lines logged for each failure,
 * that a failed request clears the result block, and that the device is closed after each command.
 * The Linux tests also check the 16-byte ATA pass-through CDB, reading registers back from sense
 * data, and listing candidate disks from a temporary directory tree.
 */
#include "ata/os_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sample_identify.h"
#include "passport_fixture.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {
namespace {

// A platform binding that records the requests and answers as told.
struct FakeDevice : DiskIoctlDevice {
    // Each switch makes one step fail: Open, the version query or the command itself.
    bool opens = true;
    bool versionOk = true;
    bool commandOk = true;
    // Bytes reported back for a command: a 16-byte header plus one 512-byte sector; for a data
    // command anything below 16 + 512 is a short reply.
    size_t replyBytes = 16 + 512;
    // Written over the reply so a test can tell the latest answer from a stale or cleared result
    // block.
    uint8_t fill = 0x5A;
    std::vector<uint32_t> codes;
    std::vector<CommandBlock> blocks;
    int closes = 0;

    bool Open(uint8_t) override { return opens; }
    // The version query must carry no input and a 28-byte output buffer; every other call must
    // send a 32-byte command block and offer 557 bytes for the reply.
    bool Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& returned) override {
        codes.push_back(code);
        if (code == smart_ioctl::kGetVersion) {
            EXPECT_EQ(inSize, 0u);
            EXPECT_EQ(outSize, 28u);
            returned = 24;
            return versionOk;
        }
        EXPECT_EQ(inSize, 32u);
        EXPECT_EQ(outSize, 557u);
        CommandBlock b;
        std::copy(in, in + 32, b.begin());
        blocks.push_back(b);
        if (!commandOk) return false;
        // Fills at most outSize bytes even when replyBytes is larger, yet still reports replyBytes
        // as returned.
        std::fill(out, out + std::min(replyBytes, outSize), fill);
        returned = replyBytes;
        return true;
    }
    void Close() override { ++closes; }
};

// IDENTIFY DEVICE (ECh) for a drive number, with one 512-byte sector of data.
ApiCommand Identify(uint8_t drive) {
    ApiCommand c;
    c.drive = drive;
    c.dataSize = 512;
    c.sectorCount = 1;
    c.sectorNumber = 1;
    c.driveHead = 0xA0;
    c.command = 0xEC;
    return c;
}

// S.M.A.R.T. RETURN STATUS: B0h with feature DAh and the 4Fh/C2h signature in cylinder low and
// high; it moves no data.
ApiCommand ReturnStatus() {
    ApiCommand c;
    c.features = 0xDA;
    c.cylLow = 0x4F;
    c.cylHigh = 0xC2;
    c.command = 0xB0;
    return c;
}

// In the expected block, bytes 0–3 hold dataSize 512 little-endian, bytes 4–10 the registers from
// features to command, and byte 12 the drive number; drive 1 turns A0h into B0h, while drive 2
// keeps A0h.
TEST(OsAccess, CommandBlockLayout) {
    const CommandBlock b = BuildCommandBlock(Identify(1));
    const CommandBlock want = {0x00, 0x02, 0, 0, 0x00, 0x01, 0x01, 0x00, 0x00, 0xB0, 0xEC, 0, 0x01};
    EXPECT_EQ(b, want) << "drive 1 with A0h sends B0h";
    EXPECT_EQ(BuildCommandBlock(Identify(2))[9], 0xA0);
    // A round trip through Build and Parse keeps the registers, and a no-data command parses back
    // with dataSize 0.
    const ApiCommand back = ParseCommandBlock(BuildCommandBlock(ReturnStatus()));
    EXPECT_EQ(back.features, 0xDA);
    EXPECT_EQ(back.cylHigh, 0xC2);
    EXPECT_EQ(back.dataSize, 0);
}

// Each case starts from a good IDENTIFY, changes the device, then checks the returned flag, the
// control codes sent, the logged lines (all errors) and the number of closes.
TEST(OsAccess, RequestsAndFailureLines) {
    struct Case {
        const char* name;
        void (*arrange)(FakeDevice&);
        ApiCommand cmd;
        bool ok;
        std::vector<uint32_t> codes;
        std::vector<std::string> lines;
    } cases[] = {
        {"identify", [](FakeDevice&) {}, Identify(0), true, {smart_ioctl::kGetVersion, smart_ioctl::kRcvDriveData}, {}},
        {"return status without data", [](FakeDevice& d) { d.replyBytes = 16 + 8; }, ReturnStatus(), true,
         {smart_ioctl::kGetVersion, smart_ioctl::kSendDriveCommand}, {}},
        {"no handle", [](FakeDevice& d) { d.opens = false; }, Identify(3), false, {},
         {"Invalid HANDLE!", "Unable to open Drive #3"}},
        {"version refused", [](FakeDevice& d) { d.versionOk = false; }, Identify(0), false, {smart_ioctl::kGetVersion},
         {"DFP_GET_VERSION failed!"}},
        {"command refused", [](FakeDevice& d) { d.commandOk = false; }, Identify(0), false,
         {smart_ioctl::kGetVersion, smart_ioctl::kRcvDriveData}, {"Invalid command!"}},
        {"short reply", [](FakeDevice& d) { d.replyBytes = 16 + 511; }, Identify(0), false,
         {smart_ioctl::kGetVersion, smart_ioctl::kRcvDriveData}, {"Invalid command!"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeDevice dev;
        MemoryEventLog log;
        OsDriveAccess os(dev, log);
        // A previous good answer must not survive a failed request.
        ASSERT_TRUE(os.ApiDriveCommand(Identify(0)));
        EXPECT_EQ(os.Result()[16], 0x5A);
        dev.codes.clear();
        // A new fill byte makes a successful second reply differ from the first.
        dev.fill = 0x33;
        k.arrange(dev);
        EXPECT_EQ(os.ApiDriveCommand(k.cmd), k.ok);
        EXPECT_EQ(dev.codes, k.codes);
        EXPECT_EQ(test::Texts(log), k.lines);
        for (const auto& r : log.Rows()) EXPECT_EQ(r.kind, kLogError);
        // Byte 16 is the first byte after the header; neither fill is zero, so 0 there proves the
        // block was cleared.
        if (!k.ok) {
            EXPECT_EQ(os.Result()[16], 0) << "the result block is cleared";
        }
        // When Open fails no Close follows, so only the first, good command's close is counted.
        EXPECT_EQ(dev.closes, k.name == std::string("no handle") ? 1 : 2) << "closed after every command";
    }
}

TEST(OsAccess, PortDeviceAnswersOnTheTaskFile) {
    // The virtual drive from a saved passport without S.M.A.R.T.: it answers IDENTIFY with the
    // saved block.
    IdentifyWords identify = test::SampleIdentify();
    // Clears word 82 bit 0, the S.M.A.R.T. supported bit.
    identify[82] &= ~1;
    const auto dir = std::filesystem::temp_directory_path() / "kvl_os_access_port";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "drive.bin", std::ios::binary);
        // Each word is written low byte first.
        for (uint16_t w : identify) f.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    MachineProfile profile;
    std::string error;
    // The passport path is relative, and the profile path passed alongside names a file in the
    // same directory; the JSON file itself is never written.
    ASSERT_TRUE(ParseMachineProfile(R"({"drive": {"passport": "drive.bin"}})", (dir / "drive.json").string(), profile, error))
        << error;
    VirtualClock clock{2993.12, 30};
    VirtualMachine drive(profile, clock);
    PortDiskDevice dev(drive, clock);
    MemoryEventLog log;
    OsDriveAccess os(dev, log);
    ASSERT_TRUE(os.ApiDriveCommand(Identify(0)));
    uint16_t words[256];
    os.CopyDataWords(words);
    // The virtual drive must hand back the saved block word for word.
    EXPECT_TRUE(std::equal(words, words + 256, identify.begin()));
    // An aborted command is refused; the drive's registers come back for a no-data command.
    ApiCommand standby;
    standby.command = 0xE0;
    ASSERT_TRUE(os.ApiDriveCommand(standby));
    ApiCommand power;
    power.command = 0xE5;
    ASSERT_TRUE(os.ApiDriveCommand(power));
    // After STANDBY IMMEDIATE, CHECK POWER MODE returns count 00h, the standby value; the
    // registers follow the 16-byte header, with count at 17 and status at 22.
    EXPECT_EQ(os.Result()[17], 0x00);
    EXPECT_EQ(os.Result()[22] & 0x41, 0x40) << "status DRDY, no ERR";
    // The cleared S.M.A.R.T. bit makes the drive abort RETURN STATUS, which surfaces as a failed
    // request with "Invalid command!".
    EXPECT_FALSE(os.ApiDriveCommand(ReturnStatus())) << "the drive has no S.M.A.R.T.";
    EXPECT_EQ(log.LastText(), "Invalid command!");
    EXPECT_FALSE(os.ApiDriveCommand(Identify(2)));
    std::filesystem::remove_all(dir);
}

#if defined(__linux__)
// Byte 1 carries the protocol shifted left by one (PIO data-in 4 gives 08h, non-data 3 gives 06h);
// for a no-data command byte 2 asks only for the registers back (20h). The register bytes sit at
// even offsets 4–14, features to command, and the odd bytes between them, the 48-bit high halves,
// stay zero.
TEST(OsAccessLinux, PassThroughCdb) {
    const auto cdb = AtaPassThrough16Cdb(Identify(0));
    const std::array<uint8_t, 16> want = {0x85, 0x08, 0x0E, 0, 0x00, 0, 0x01, 0, 0x01, 0, 0x00, 0, 0x00, 0xA0, 0xEC, 0};
    EXPECT_EQ(cdb, want);
    const auto nd = AtaPassThrough16Cdb(ReturnStatus());
    EXPECT_EQ(nd[1], 0x06);
    EXPECT_EQ(nd[2], 0x20) << "non-data with the registers returned";
    EXPECT_EQ(nd[4], 0xDA);
    EXPECT_EQ(nd[10], 0x4F);
    EXPECT_EQ(nd[12], 0xC2);
}

// Descriptor-format sense (72h) with an ATA return descriptor at byte 8 (code 09h, 12 bytes); each
// register's low byte is at an odd offset: count 01h at 13, mid F4h at 17, high 2Ch at 19, device
// A0h at 20, status 50h at 21.
TEST(OsAccessLinux, RegistersFromAtaReturnDescriptor) {
    uint8_t sense[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14,
                         0x09, 0x0C, 0x00, 0x00, 0, 0x01, 0, 0x02, 0, 0xF4, 0, 0x2C, 0xA0, 0x50};
    uint8_t regs[8];
    ASSERT_TRUE(RegistersFromSense(sense, sizeof sense, regs));
    EXPECT_EQ(regs[1], 0x01);
    EXPECT_EQ(regs[3], 0xF4);
    EXPECT_EQ(regs[4], 0x2C) << "cylinder high of a failing S.M.A.R.T. status";
    EXPECT_EQ(regs[6], 0x50);
    // Fixed-format sense (70h) with key 05h and ASC 20h has no register descriptor and is
    // rejected, as is a buffer cut to four bytes.
    const uint8_t invalidOpcode[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
    EXPECT_FALSE(RegistersFromSense(invalidOpcode, sizeof invalidOpcode, regs)) << "fixed-format sense without registers";
    EXPECT_FALSE(RegistersFromSense(sense, 4, regs));
}

// Of five entries only sda, sdb and nvme0n1 have a device subdirectory; the list keeps those and
// sorts them by name, and no device nodes exist, so Open fails and the request logs the two handle
// errors.
TEST(OsAccessLinux, CandidateDisksAreWholeDisksWithADevice) {
    const auto root = std::filesystem::temp_directory_path() / "kvl_sysblock_test";
    std::filesystem::remove_all(root);
    for (const char* name : {"sdb", "sda", "loop0", "nvme0n1", "zram0"}) std::filesystem::create_directories(root / name);
    for (const char* name : {"sdb", "sda", "nvme0n1"}) std::filesystem::create_directories(root / name / "device");
    SgIoDiskDevice dev(root.string(), (root / "dev").string());
    EXPECT_EQ(dev.CandidateDisks(), (std::vector<std::string>{"nvme0n1", "sda", "sdb"}));
    EXPECT_FALSE(dev.Open(0)) << "no node answers pass-through";
    MemoryEventLog log;
    OsDriveAccess os(dev, log);
    EXPECT_FALSE(os.ApiDriveCommand(Identify(0)));
    EXPECT_EQ(test::Texts(log), (std::vector<std::string>{"Invalid HANDLE!", "Unable to open Drive #0"}));
    std::filesystem::remove_all(root);
}
#endif

}  // namespace
}  // namespace kvl
