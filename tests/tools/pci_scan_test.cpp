// The PCI bus scan: over the virtual machine's configuration ports, over a table of functions
// made for the case, and over a copy of the kernel's configuration files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "scratch_dir.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "support/ata_setup.h"
#include "tools/pci_scan.h"

namespace kvl::test {
namespace {

using Row = std::vector<std::string>;

// Drops the first text of each row, so expectations list only the five texts after it.
std::vector<Row> Texts(const std::vector<PciTableRow>& rows) {
    std::vector<Row> out;
    for (const PciTableRow& r : rows) {
        Row t = PciRowTexts(r);
        out.emplace_back(t.begin() + 1, t.end());
    }
    return out;
}

std::vector<std::string> Lines(const MemoryEventLog& log) {
    std::vector<std::string> out;
    for (const LogRow& r : log.Rows()) out.push_back(r.text);
    return out;
}

// Functions by bus/device/function, each a 64-byte header.
struct FakeConfig : PciConfigAccess {
    // A function's config answers: vendor and device IDs, the class word returned in the upper
    // half of the dword at 08h, four BARs, and the multi-function flag.
    struct Function {
        uint16_t vendor, device, cls;
        std::array<uint32_t, 4> bars{};
        bool multi = false;
    };
    std::map<uint32_t, Function> functions;
    std::map<uint32_t, int> reads;
    // Device takes 5 bits and function 3, so (0, 7, 1) gives key 39h.
    static uint32_t Key(int b, int d, int f) { return uint32_t(b) << 8 | uint32_t(d) << 3 | uint32_t(f); }
    void Add(int b, int d, int f, Function fn) { functions[Key(b, d, f)] = fn; }
    uint32_t ReadDword(uint8_t b, uint8_t d, uint8_t f, uint8_t offset) override {
        ++reads[Key(b, d, f)];
        auto it = functions.find(Key(b, d, f));
        // An absent function answers all ones, as an empty PCI slot does.
        if (it == functions.end()) return 0xFFFFFFFF;
        const Function& fn = it->second;
        switch (offset) {
            case 0x00: return fn.vendor | uint32_t{fn.device} << 16;
            // A cls of 0101h comes back as 01010000h: class and subclass in the top bytes,
            // programming interface and revision zero.
            case 0x08: return uint32_t{fn.cls} << 16;
            // Bit 23 of the dword at 0Ch is the multi-function bit of the header-type byte.
            case 0x0C: return fn.multi ? 0x00800000 : 0;
            case 0x10: case 0x14: case 0x18: case 0x1C: return fn.bars[(offset - 0x10) / 4];
            default: return 0;
        }
    }
    std::string Way() const override { return "fake"; }
};

// A fresh context per scan: the log starts empty and BreakRequested is cleared, so the scan runs
// to the end.
struct ScanRig {
    VirtualClock clock{3000.0};
    MemoryEventLog log;
    AtaContext a;
    ScanRig() {
        a.log = &log;
        a.clock = &clock;
        a.brk.BreakRequested = false;
    }
};

// Loads the default machine profile from the source tree and scans through the virtual machine's
// port-based configuration access; each of its two controllers gives two rows.
TEST(PciScan, VirtualMachineAnswersMechanismOne) {
    MachineProfile profile;
    std::string error;
    ASSERT_TRUE(LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)) << error;
    VirtualClock clock(3000.0);
    VirtualMachine vm(profile, clock);
    ScanRig rig;
    PortPciConfig cfg(vm);
    const auto rows = ScanPciBus(rig.a, cfg, {});
    EXPECT_EQ(Texts(rows), (std::vector<Row>{
                               {"Intel", "i82801EB/ER", "Int ATA", "01F0", "03F6"},
                               {"Intel", "i82801EB/ER", "Int ATA", "0170", "0376"},
                               {"CMD/SiI", "SATALink3112", "Ext ATA", "D400", "D802"},
                               {"CMD/SiI", "SATALink3112", "Ext ATA", "C800", "CC02"},
                           }));
    // One log line per storage function found; the trailing M marks a function whose device sets
    // the multi-function bit.
    EXPECT_EQ(Lines(rig.log), (std::vector<std::string>{"Intel/i82801EB/ER, BUS: 0/DEV: 31/FUN: 1 M",
                                                        "CMD/SiI/SATALink3112, BUS: 2/DEV: 5/FUN: 0"}));
}

// Class words used here: 0600h host bridge, 0180h other mass storage, 0104h RAID, 0106h SATA,
// 0200h network.
TEST(PciScan, RowsFollowTheClassAndTheBars) {
    FakeConfig cfg;
    cfg.Add(0, 1, 0, {0x8086, 0x1237, 0x0600});                                   // host bridge: not storage
    // BAR0 E001h and BAR2 E101h have bit 0 set, so they are I/O ports: the rows show E000h and
    // E100h, and BAR1 is not shown for this board.
    cfg.Add(0, 2, 0, {0xACE1, 0x0005, 0x0180, {0xE001, 0x1235, 0xE101, 0}});      // the PC-3000 board: Alt = Base + 0Eh
    cfg.Add(0, 3, 0, {0x1B4B, 0x9999, 0x0104, {0xFEB00000, 0xFEB01000, 0, 0}});  // memory BARs and empty ones
    cfg.Add(0, 4, 0, {0x8086, 0x2922, 0x0106, {0, 0, 0, 0}});                     // AHCI: not one of the three classes
    // Here the Ctrl column is BAR1 with bit 0 cleared plus 2: C101h gives C102h.
    cfg.Add(0, 5, 0, {0x10EC, 0x8139, 0x0200, {0xC001, 0xC101, 0, 0}});
    struct Case {
        const char* name;
        PciScanOptions opt;
        std::vector<Row> rows;
    };
    // The first option lists every class, not only storage; the second stays off, so functions
    // past 0 of single-function devices are not probed.
    const Case cases[] = {
        {"storage only", {false, false}, {
            {"ACE Lab", "PC3000 Board", "Ext ATA", "E000", "E00E"},
            {"ACE Lab", "PC3000 Board", "Ext ATA", "E100", "E10E"},
            {"1B4B*", "ID 9999*", "RAID", "----", "----"},
            {"1B4B*", "ID 9999*", "RAID", "----", "----"},
        }},
        {"all devices", {true, false}, {
            {"Intel", "ID 1237*", "Host", "----", "----"},
            {"ACE Lab", "PC3000 Board", "Ext ATA", "E000", "E00E"},
            {"ACE Lab", "PC3000 Board", "Ext ATA", "E100", "E10E"},
            {"1B4B*", "ID 9999*", "RAID", "----", "----"},
            {"1B4B*", "ID 9999*", "RAID", "----", "----"},
            {"Intel", "ID 2922*", "0106", "----", "----"},
            {"Realtek", "ID 8139*", "Network", "C000", "C102"},
        }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        EXPECT_EQ(Texts(ScanPciBus(rig.a, cfg, c.opt)), c.rows);
    }
}

TEST(PciScan, MemoryBarRowIsNotTakenAsTheChannel) {
    FakeConfig cfg;
    cfg.Add(0, 3, 0, {0x1B4B, 0x9999, 0x0104, {0xFEB00000, 0xFEB01000, 0, 0}});
    cfg.Add(0, 4, 0, {0x1095, 0x3112, 0x0180, {0xD401, 0xD801, 0xC801, 0xCC01}});
    ScanRig rig;
    PassportState st;
    PassportOptions opt;
    PassportContext pc{rig.a, st, opt};
    // Rows 0 and 1 come from the memory-BAR RAID function, rows 2 and 3 from the SiI controller.
    ShowPciTable(pc, ScanPciBus(rig.a, cfg, {}));
    // Ports set beforehand so a selection that leaves the channel alone can be told from one that
    // sets it.
    rig.a.ch.BasePort = 0x170;
    rig.a.ch.CtrlPort = 0x376;
    PspSelectItem(pc, {0}, true);  // the memory BAR: the channel stays
    EXPECT_EQ(rig.a.ch.BasePort, 0x170);
    EXPECT_EQ(rig.a.ch.CtrlPort, 0x376);
    // Row 2 takes D401h and D801h: base D400h, control D800h + 2 = D802h.
    PspSelectItem(pc, {2}, true);
    EXPECT_EQ(rig.a.ch.BasePort, 0xD400);
    EXPECT_EQ(rig.a.ch.CtrlPort, 0xD802);
}

TEST(PciScan, FunctionsBehindASingleFunctionDeviceAreProbedOnlyWithMf) {
    FakeConfig cfg;
    cfg.Add(0, 7, 0, {0x8086, 0x7010, 0x0101});               // listed, single-function
    cfg.Add(0, 7, 1, {0x8086, 0x7111, 0x0101});               // answers all the same
    cfg.Add(0, 9, 0, {0x8086, 0x7000, 0x0601, {}, true});     // not listed: every function probed
    cfg.Add(0, 9, 2, {0x8086, 0x7111, 0x0101, {}, true});
    ScanRig off;
    const auto rowsOff = ScanPciBus(off.a, cfg, {false, false});
    // With the second option off, function 1 of single-function device 7 is never read, while
    // multi-function device 9 is probed and answers at function 2; the bridge at 9/0 is not
    // storage, so two functions give the four rows.
    EXPECT_EQ(Lines(off.log), (std::vector<std::string>{"Intel/i82371SB, BUS: 0/DEV: 7/FUN: 0",
                                                        "Intel/i82371AB/MB, BUS: 0/DEV: 9/FUN: 2 M"}));
    EXPECT_EQ(cfg.reads[FakeConfig::Key(0, 7, 1)], 0);
    EXPECT_EQ(rowsOff.size(), 4u);
    ScanRig on;
    // With it on, 7/1 is found as well, without the M mark since device 7 is single-function.
    ScanPciBus(on.a, cfg, {false, true});
    EXPECT_EQ(Lines(on.log).size(), 3u);
    EXPECT_EQ(Lines(on.log)[1], "Intel/i82371AB/MB, BUS: 0/DEV: 7/FUN: 1");
}

// Each function is a 64-byte config file in a directory named by domain, bus, device and function.
TEST(PciScan, SysfsCopyGivesTheSameRows) {
    const auto root = ScratchDir("pci_sysfs");
    auto write = [&](const char* name, uint16_t vendor, uint16_t device, uint32_t cls, std::array<uint32_t, 4> bars) {
        std::filesystem::create_directories(root / name);
        uint8_t b[64] = {};
        auto put = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
        put(0, vendor | uint32_t{device} << 16);
        // The class dword at 08h carries the revision in its low byte, so a 24-bit class such as
        // 010180h is shifted by 8.
        put(8, cls << 8);
        for (int i = 0; i < 4; ++i) put(0x10 + 4 * i, bars[size_t(i)]);
        std::ofstream(root / name / "config", std::ios::binary).write(reinterpret_cast<char*>(b), 64);
    };
    // An IDE function with zero BARs gets the ports 01F0h/03F6h and 0170h/0376h in the expected
    // rows.
    write("0000:00:01.1", 0x8086, 0x7010, 0x010180, {0, 0, 0, 0});
    write("0000:00:01.0", 0x8086, 0x7000, 0x060100, {0, 0, 0, 0});
    write("0000:03:00.0", 0x1095, 0x3112, 0x018000, {0xD401, 0xD801, 0xC801, 0xCC01});
    SysfsPciConfig cfg(root);
    ScanRig rig;
    PassportState st;
    PassportOptions opt;
    PassportContext pc{rig.a, st, opt};
    // Stores the rows in st.pciRows and logs the start as an OK line, then a line naming the
    // configuration root.
    PCIScanBtnClick(pc, cfg, {false, true});
    EXPECT_EQ(Texts(st.pciRows), (std::vector<Row>{
                                     {"Intel", "i82371SB", "Int ATA", "01F0", "03F6"},
                                     {"Intel", "i82371SB", "Int ATA", "0170", "0376"},
                                     {"CMD/SiI", "SATALink3112", "Ext ATA", "D400", "D802"},
                                     {"CMD/SiI", "SATALink3112", "Ext ATA", "C800", "CC02"},
                                 }));
    const auto rows = rig.log.Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "PCI Bus Scan...");
    EXPECT_EQ(rows[0].kind, kLogOk);
    EXPECT_EQ(rows[1].text, "PCI configuration from " + root.string());
}

TEST(PciScan, BreakEndsTheScanWhereItStands) {
    FakeConfig cfg;
    cfg.Add(0, 1, 0, {0x8086, 0x7010, 0x0101});
    ScanRig rig;
    // Set before the scan: no config dword is read and no row is made.
    rig.a.brk.BreakRequested = true;
    EXPECT_TRUE(ScanPciBus(rig.a, cfg, {}).empty());
    EXPECT_TRUE(cfg.reads.empty());
}

// Unknown vendors come back as hex with a star, unknown devices as ID plus hex with a star, and
// unknown classes as bare hex.
TEST(PciNames, TablesAndUnknownKeys) {
    EXPECT_EQ(VendorName(0x8086), "Intel");
    EXPECT_EQ(VendorName(0xB00C), "IC Book");
    EXPECT_EQ(VendorName(0x1234), "1234*");
    EXPECT_EQ(DeviceName(0xD001), "PC87410 IDE");
    EXPECT_EQ(DeviceName(0x0001), "53C810");
    EXPECT_EQ(DeviceName(0x2922), "ID 2922*");
    EXPECT_EQ(ClassName(0x0D80), "Wireless");
    EXPECT_EQ(ClassName(0x0106), "0106");
}

}  // namespace
}  // namespace kvl::test
