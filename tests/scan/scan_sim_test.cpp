// The scan on the virtual drive: a defect profile walked with each bad-block action.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "scan/scan_control.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"
#include "smart_attribute.h"
#include "support/ata_setup.h"
#include "scan_fixture.h"

namespace kvl::test {
namespace {

// 200000 sectors, 28-bit; bad sectors in blocks 78 (UNC), 156 (UNC at offset 5), 234 (IDNF),
// 312 (hangs); block 390 is slow (300 ms).
const char kProfile[] = R"({
  "drive": {
    "model": "KVL SCAN TEST", "serial": "SCAN0001", "firmware": "T1",
    "capacity": { "lba48": false, "sectors": 200000 },
    "features": { "hpa": false, "udma": { "max": 5, "selected": 5 } },
    "smart": { "attributes": [
      { "id": 5, "flags": "0033", "value": 100, "worst": 100, "threshold": 36, "raw": 0 },
      { "id": 197, "flags": "0012", "value": 100, "worst": 100, "threshold": 0, "raw": 2 } ] },
    "defects": {
      "unreadable": [20000, 39941],
      "idnf": [60000],
      "hang": [ { "lba": 80000, "count": 1 } ],
      "slow": [ { "lba": 99840, "count": 256, "ms": 300 } ]
    }
  }
})";

struct SimScan {
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext a;
    ChannelOwner coord;
    Random random;
    std::unique_ptr<ScanSession> s;
    DriveHost host;
    ScanView view;

    // The test's own profile, or a profile file of the source tree.
    explicit SimScan(const std::string& profileFile = "") {
        std::string error;
        if (profileFile.empty()) {
            EXPECT_TRUE(ParseMachineProfile(kProfile, std::string(KVL_SOURCE_DIR) + "/tests/scan/scan.json", profile, error))
                << error;
        } else {
            EXPECT_TRUE(LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/" + profileFile, profile, error)) << error;
        }
        vm = std::make_unique<VirtualMachine>(profile, clock);
        test::WireAta(a, *vm, clock, &log);
        host.a = &a;
        s = std::make_unique<ScanSession>(a, coord, random);
        SelectScanDirection(*s, 0);
        s->options.StartLbaText = "0";
        s->options.EndLbaText = "102400";
    }
    void Run() {
        ASSERT_TRUE(ScanBtnClick(*s, host, view));
        while (PumpScan(*s, host, view)) std::this_thread::yield();
    }
    std::string Map() const { return MapAsText(s->map); }
    char Cell(uint64_t block) const { return s->map.At(block); }
    std::vector<std::string> Kind4() const {
        std::vector<std::string> out;
        for (const LogRow& r : log.Rows()) {
            if (r.kind == kLogError) out.push_back(r.text);
        }
        return out;
    }
    int64_t SmartRaw(uint8_t id) {
        if (!NonDataCommand(a, AtaCommand::Smart(AtaCommand::kSmartReadData)) || !WaitDrq(a) || !ReadSectorData(a)) return -2;
        return test::SmartRawValue(a.ch.SectorBuf, id);
    }
};

TEST(ScanOnVirtualDrive, DefectProfileLettersAndLines) {
    SimScan t;
    t.Run();
    EXPECT_EQ(t.s->map.Size(), 400u);
    EXPECT_EQ(t.Cell(78), 'x');
    EXPECT_EQ(t.Cell(156), 'x');
    EXPECT_EQ(t.Cell(234), 'S');
    EXPECT_EQ(t.Cell(312), 'T');
    EXPECT_LE(t.Cell(313), '3');  // the reset brought the drive back (its first block takes 20.0 ms)
    EXPECT_EQ(t.Cell(390), '5');
    const std::vector<std::string> want = {"Block 19968 Error: UNCR", "Block 39936 Error: UNCR",
                                           "Block 59904 Error: IDNF", "Block 79872 Timeout"};
    std::vector<std::string> got = t.Kind4();
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), want);
    EXPECT_EQ(got[4].rfind("Warning! Block start at 99840 = ", 0), 0u) << got[4];
    EXPECT_EQ(t.log.Rows().back().text, "***** Scan results: Warnings - 1, errors - 4 *****");
}

TEST(ScanOnVirtualDrive, PassportReadHandsTheDriveToTheScan) {
    SimScan t;
    PassportState st;
    PassportOptions opt;
    PassportContext c{t.a, st, opt};
    ASSERT_TRUE(GetPassport(c, true, true));
    TakePassportFacts(*t.s, st.passport);
    MaxLbaButtonClick(*t.s);
    EXPECT_EQ(t.s->options.EndLbaText, "200000");
    EXPECT_EQ(t.s->bounds.Labels, (std::array<std::string, 5>{"5", "20", "50", "200", "600"}));  // UDMA 5

    // Another drive on the channel: an older, smaller one with UDMA 2.
    MachineProfile older;
    std::string error;
    ASSERT_TRUE(ParseMachineProfile(R"({ "drive": { "model": "KVL OLDER", "serial": "OLD1", "firmware": "T1",
        "capacity": { "lba48": false, "sectors": 50000 },
        "features": { "hpa": false, "udma": { "max": 2, "selected": 2 } } } })",
                                    std::string(KVL_SOURCE_DIR) + "/tests/scan/older.json", older, error))
        << error;
    VirtualMachine vm(older, t.clock);
    t.a.io = &vm;
    ASSERT_TRUE(GetPassport(c, true, true));
    TakePassportFacts(*t.s, st.passport);
    MaxLbaButtonClick(*t.s);
    EXPECT_EQ(t.s->options.EndLbaText, "50000");
    EXPECT_EQ(t.s->bounds.Labels, (std::array<std::string, 5>{"12", "48", "120", "480", "600"}));
    t.a.io = t.vm.get();
}

TEST(ScanOnVirtualDrive, ProbeFindsTheSectorAndResumesAfterIt) {
    SimScan t;
    ScDftChkClick(*t.s, true);
    t.s->options.StartLbaText = "39680";
    t.s->options.EndLbaText = "40960";
    t.Run();
    // Blocks 39680, 39936 (probe: sector 39941 fails, next block at 39942), 40198, 40454, and the
    // partial 40710..40960.
    const std::string map = MapAsText(t.s->map);
    EXPECT_EQ(map.substr(1), "N1111\n");
    EXPECT_EQ(t.Kind4(), (std::vector<std::string>{"Sector 39941:  Error: UNCR"}));
    EXPECT_EQ(t.log.Rows().back().text, "***** Scan results: Warnings - 0, errors - 1 *****");
}

TEST(ScanOnVirtualDrive, ProbeCrossesAHangingRegionOneTimeOutPerSector) {
    // The failing drive hangs on LBA 70000000..70000127 until a reset.
    SimScan t("profiles/failing.json");
    ScDftChkClick(*t.s, true);  // block time-out 250 ms
    t.a.ch.BsyTimeout = t.clock.TicksFromMicros(100000.0);
    t.s->options.StartLbaText = "69999968";
    t.s->options.EndLbaText = "70000192";
    t.s->options.BlockSizeText = "16";
    const uint64_t t0 = t.clock.ReadTsc();
    t.Run();
    // Every block that reaches the region hangs; its probe resets the drive and the read of its
    // first sector times out; the next block starts one sector further, and the walk leaves the region.
    std::vector<std::string> want;
    for (int64_t n = 70000000; n < 70000128; ++n) want.push_back("Sector " + std::to_string(n) + ": timeout -1 ms");
    EXPECT_EQ(t.Kind4(), want);
    std::string cells;
    t.s->map.Copy(0, t.s->map.Size(), cells);
    ASSERT_EQ(cells.size(), 2u + 128u + 4u);
    EXPECT_EQ(cells.substr(2, 128), std::string(128, 'N'));
    EXPECT_EQ(cells.find_first_not_of("123456"), 2u);
    EXPECT_EQ(cells.find_last_not_of("123456"), 129u);
    EXPECT_EQ(t.log.Rows().back().text, "***** Scan results: Warnings - 0, errors - 128 *****");
    // Each hanging sector costs the block time-out, one busy time-out and the probe's 700 ms.
    const double seconds = static_cast<double>(t.clock.ReadTsc() - t0) / 3000.0 / 1e6;
    EXPECT_LT(seconds, 128 * (0.25 + 0.1 + 0.7 + 0.05));
    RecordProperty("virtual_seconds", std::to_string(seconds));
}

TEST(ScanOnVirtualDrive, ProbeOfABlockThatRunsIntoTheHangNamesOnlyTheHangingSectors) {
    // 256-sector blocks: the first starts 128 readable sectors before the hanging region.
    SimScan t("profiles/failing.json");
    ScDftChkClick(*t.s, true);
    t.a.ch.BsyTimeout = t.clock.TicksFromMicros(100000.0);
    t.s->options.StartLbaText = "69999872";
    t.s->options.EndLbaText = "70000384";
    t.s->options.BlockSizeText = "256";
    t.Run();
    std::vector<std::string> want;
    for (int64_t n = 70000000; n < 70000128; ++n) want.push_back("Sector " + std::to_string(n) + ": timeout -1 ms");
    EXPECT_EQ(t.Kind4(), want);
    EXPECT_EQ(t.log.Rows().back().text, "***** Scan results: Warnings - 0, errors - 128 *****");
}

TEST(ScanOnVirtualDrive, RemapReallocatesAndSmartCountsIt) {
    SimScan t;
    const int64_t before = t.SmartRaw(5);
    ScRemapGroupClick(*t.s, BadBlockAction::Remap);
    t.s->options.StartLbaText = "19968";
    t.s->options.EndLbaText = "20480";
    t.Run();
    EXPECT_EQ(t.Cell(0), 'R');
    int remapLines = 0;
    for (const LogRow& r : t.log.Rows()) remapLines += r.text == "LBA 20000 try REMAP... complete";
    EXPECT_EQ(remapLines, 1);
    EXPECT_EQ(t.SmartRaw(5), before + 1);
    // The rewritten sector reads again: a second scan is clean.
    t.log.Clear();
    ScRemapGroupClick(*t.s, BadBlockAction::Ignore);
    t.Run();
    EXPECT_EQ(t.log.Rows().back().text, "***** Scan results: no warnings, no errors *****");
}

TEST(ScanOnVirtualDrive, EraseRewritesTheBlock) {
    SimScan t;
    ScRemapGroupClick(*t.s, BadBlockAction::Erase);
    t.s->options.StartLbaText = "19968";
    t.s->options.EndLbaText = "20224";
    t.Run();
    EXPECT_EQ(t.Cell(0), 'W');
    EXPECT_EQ(t.log.Rows()[t.log.Size() - 2].text, "Block 19968 try Erase... complete");
}

TEST(ScanOnVirtualDrive, EndActionsStopSpindleAndPowerOff) {
    SimScan t;
    EndScanVarBoxChange(*t.s, EndAction::StopSpindle);
    t.s->options.EndLbaText = "1024";
    t.Run();
    const auto rows = t.log.Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2].text, "Stoping drive... HD Spindle is stoped");
    // CHECK POWER MODE: standby reads 00h in the count register.
    ASSERT_TRUE(NonDataCommand(t.a, AtaCommand::NoData(0xE5)));
    EXPECT_EQ(t.a.io->In8(0x172), 0x00);

    // "Power off" switches the adaptor off even when the button already shows it off.
    SimScan p;
    p.s->adaptor.on = false;
    EndScanVarBoxChange(*p.s, EndAction::PowerOff);
    p.s->options.EndLbaText = "1024";
    p.Run();
    EXPECT_EQ(p.a.io->In8(0x170 + 0x16), 0);
    EXPECT_EQ(p.log.Rows()[p.log.Size() - 2].text, "Adaptor Power OFF");
}

}  // namespace
}  // namespace kvl::test
