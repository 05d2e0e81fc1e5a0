// "Get SMART", the switches, the self-tests and the monitor on the virtual drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"
#include "smart/smart_file.h"
#include "smart_fixture.h"

namespace kvl {
namespace {

using test::SentCommand;
using test::SmartMachine;

// The UTF-8 degree sign followed by C, as the temperature text ends.
const std::string kDegreeC = "\xC2\xB0" "C";

TEST(SmartOnVirtualDrive, GetSmartOnTheDefaultDrive) {
    SmartMachine m;
    const auto dir = test::ScratchDir("kvl_smart_get");
    m.popt.LogsFolder = dir;
    m.opt.SaveBin = true;
    EXPECT_EQ(m.view.led.text, "- - - - -") << "black, grey dashes before any read";
    // Clearing the recorder makes SentSmart list only the commands sent by this click.
    m.rec->Clear();
    const SmartClick click = SmartBtnClick(m.c);
    ASSERT_TRUE(click.Ran());
    EXPECT_EQ(click.read.Code(), 38);
    // ENABLE OPERATIONS, READ DATA, READ THRESHOLDS, RETURN STATUS, each with count and LBA low 0.
    const std::vector<SentCommand> smart = {
        {0xD8, 0, 0, 0xB0}, {0xD0, 0, 0, 0xB0}, {0xD1, 0, 0, 0xB0}, {0xDA, 0, 0, 0xB0}};
    EXPECT_EQ(m.SentSmart(), smart);
    const auto texts = m.Texts();
    ASSERT_GE(texts.size(), 2u);
    // The progress line comes second to last and the status line last.
    EXPECT_EQ(texts[texts.size() - 2], "Get S.M.A.R.T. command... OK");
    EXPECT_EQ(texts.back(), "SMART status = GOOD");
    EXPECT_EQ(m.view.led, (SmartStatusLed{"GOOD", 0x000080, 0x00FF00}));
    EXPECT_EQ(m.view.temperature, "38 " + kDegreeC);
    ASSERT_EQ(m.view.rows.size(), 13u);
    EXPECT_EQ(m.view.rows[1].name, "Spin-up time");
    EXPECT_EQ(m.view.rows[4].threshold, 30);
    EXPECT_EQ(m.view.rows[4].rawText, "67243122");
    ASSERT_TRUE(m.view.tests);
    EXPECT_EQ((*m.view.tests)[4].value, "0");
    EXPECT_EQ(m.view.meter, 0);
    // The file is named from the passport's model and serial, in SMART_<model>_<serial>.bin form.
    const auto file = dir / "SMART_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 512u);
    std::filesystem::remove(file);
    m.opt.SaveBin = false;
    SmartBtnClick(m.c);
    EXPECT_FALSE(std::filesystem::exists(file)) << "\"Save BIN\" off saves nothing";
}

TEST(SmartOnVirtualDrive, FailingDriveIsBadAndTheOsPathReadsTheSame) {
    SmartMachine m("failing");
    SmartBtnClick(m.c);
    EXPECT_EQ(m.st.health, SmartHealth::Bad);
    EXPECT_EQ(m.view.led, (SmartStatusLed{"BAD!", 0xFFFFFF, 0xFF0000}));
    EXPECT_EQ(m.log.Rows().back().text, "SMART status = BAD");
    EXPECT_EQ(m.log.Rows().back().kind, kLogError);
    // The register-path rows are kept so they can be compared with the operating-system read that
    // follows.
    const auto registerRows = m.st.rows;

    // With PioMode off, the read goes through OsDriveAccess instead of the ports, and the rows
    // must come out identical.
    m.popt.PioMode = false;
    m.st.rows.clear();
    const SmartClick click = SmartBtnClick(m.c);
    EXPECT_EQ(m.st.rows, registerRows);
    EXPECT_EQ(click.status, SmartReturn::ThresholdExceeded);
}

// Turns one S.M.A.R.T. subcommand into one the drive does not know, so the drive aborts it.
struct RefuseSubcommand : ForwardingPortSpace<RefuseSubcommand> {
    using ForwardingPortSpace::ForwardingPortSpace;
    uint8_t refused = 0;
    void Seen(const PortAccess&) {}
    // A write of the refused value to port 0x171 (features) is replaced by 0xEE; every other
    // access is forwarded unchanged. With refused at 0, nothing is altered.
    void Out8(uint16_t p, uint8_t v) override {
        ForwardingPortSpace::Out8(p, p == 0x171 && refused != 0 && v == refused ? uint8_t{0xEE} : v);
    }
};

TEST(SmartOnVirtualDrive, SwitchesAndRefusedReads) {
    SmartMachine m;
    const auto dir = test::ScratchDir("kvl_smart_refused");
    m.popt.LogsFolder = dir;
    SmartBtnClick(m.c);
    const SmartSector thresholds = m.st.thresholds;
    m.rec->Clear();
    // SMART OFF sends only D9h and then reads the passport again, which clears SmartEnabled.
    ASSERT_TRUE(SmartOffBtnClick(m.c));
    EXPECT_EQ(m.SentSmart(), (std::vector<SentCommand>{{0xD9, 0, 0, 0xB0}}));
    EXPECT_TRUE(m.Logged("SMART OFF command"));
    EXPECT_FALSE(m.pst.passport.SmartEnabled) << "the passport was read again";
    SmartBtnClick(m.c);
    EXPECT_EQ(m.st.rows.size(), 13u) << "the read sends ENABLE OPERATIONS first";

    RefuseSubcommand refuse(*m.rec);
    m.ata.io = &refuse;
    // With READ THRESHOLDS refused, st.thresholds keeps the bytes set below. Row 0 therefore takes
    // byte 3, entry 0's threshold byte: 77.
    refuse.refused = 0xD1;
    m.st.thresholds.fill(0);
    m.st.thresholds[3] = 77;
    SmartBtnClick(m.c);
    EXPECT_EQ(m.st.rows[0].threshold, 77) << "a refused thresholds read keeps the previous column";

    // With READ DATA refused, the whole read fails. The rows are cleared, the test list is rebuilt
    // from a zeroed buffer, the temperature shows " n/a" and nothing is saved, even with SaveBin
    // on.
    refuse.refused = 0xD0;
    m.opt.SaveBin = true;
    m.log.Clear();
    const SmartClick click = SmartBtnClick(m.c);
    EXPECT_EQ(click.read.outcome, SmartReadOutcome::DriveFailed);
    EXPECT_EQ(click.read.Code(), -1);
    const auto rows = m.log.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3].text, "Get S.M.A.R.T. command...");
    EXPECT_EQ(rows[rows.size() - 2].text, "Get S.M.A.R.T. command... Error reading S.M.A.R.T!")
        << "replaces \"Get tresholds... Error!\"";
    EXPECT_EQ(rows[rows.size() - 2].kind, kLogError);
    EXPECT_TRUE(m.st.rows.empty());
    ASSERT_TRUE(m.st.tests);
    EXPECT_EQ((*m.st.tests)[3].value, "00h") << "the test list is rebuilt from the cleared buffer";
    EXPECT_EQ(m.view.temperature, " n/a");
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing saved after a failed read";
    (void)thresholds;

    // The merge patch turns off SMART support. The read returns -1, the status is Unknown and the
    // indicator shows "UNCN".
    SmartMachine none("default", R"({"drive": {"smart": {"supported": false}}})");
    none.log.Clear();
    const SmartClick unsupported = SmartBtnClick(none.c);
    EXPECT_EQ(unsupported.read.Code(), -1);
    EXPECT_EQ(unsupported.status, SmartReturn::Unknown);
    EXPECT_EQ(none.view.led, (SmartStatusLed{"UNCN", 0x000000, 0xFFFF00}));
    const auto texts = none.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Get S.M.A.R.T. command... Error reading S.M.A.R.T!");
    EXPECT_EQ(texts.back(), "SMART status = Unknown");
}

TEST(SmartOnVirtualDrive, AutosaveSendsEnableFirstAndItsCount) {
    SmartMachine m;
    for (bool on : {true, false}) {
        m.rec->Clear();
        m.log.Clear();
        ASSERT_TRUE(on ? SmartAutosaveOnBtnClick(m.c) : SmartAutosaveOffBtnClick(m.c));
        // Each click sends ENABLE OPERATIONS (D8h) first, then D2h with a count of F1h for on or 0
        // for off. The log has the autosave line before "SMART ON command", even though D8h went
        // first on the wire.
        EXPECT_EQ(m.SentSmart(), (std::vector<SentCommand>{{0xD8, 0, 0, 0xB0}, {0xD2, uint8_t(on ? 0xF1 : 0), 0, 0xB0}}));
        const auto texts = m.Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], on ? "SMART Attribute Autosave ON command" : "SMART Attribute Autosave OFF command");
        EXPECT_EQ(texts[1], "SMART ON command");
    }
}

TEST(SmartOnVirtualDrive, BeginNamesTheTestAndSendsItsNumber) {
    // item is the list entry chosen; box is the number typed for the vendor-specific entry. lbaLow
    // is the number that must reach LBA low with subcommand D4h: item 4 sends 0x81 = 129 and item
    // 1 sends 1.
    const struct { int item; int box; uint8_t lbaLow; const char* line; bool rejected; } cases[] = {
        {4, 0, 0x81, "Starting Short (captive) SMART Test (129)", false},
        {7, 66, 0x42, "Starting Vendor specific SMART Test (66)", true},
        {1, 0, 0x01, "Starting Off-line short SMART Test (1)", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        SmartMachine m;
        SmScanBoxChange(m.c, k.item);
        // Only the vendor-specific entry enables and focuses the number box. Every other entry
        // shows its fixed number there, with the box disabled.
        if (k.item == kVendorSpecificItem) {
            EXPECT_TRUE(m.view.testNumberEnabled && m.view.testNumberFocus);
            ASSERT_TRUE(SetTestNumber(m.c, k.box));
        } else {
            EXPECT_EQ(m.view.testNumber, static_cast<int>(k.lbaLow));
            EXPECT_FALSE(m.view.testNumberEnabled);
        }
        m.rec->Clear();
        EXPECT_EQ(BeginSmartTest(m.c), !k.rejected);
        const auto sent = m.SentSmart();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (SentCommand{0xD4, 0, k.lbaLow, 0xB0}));
        EXPECT_TRUE(m.Logged(k.line));
        // substr(9) drops "Starting " (nine characters). The error line then reads "<name> SMART
        // Test (n) error!", and it is logged only when the drive aborts the test, as the virtual
        // drive does for 66.
        EXPECT_EQ(m.Logged(std::string(k.line).substr(9) + " error!"), k.rejected);
        EXPECT_EQ(m.log.LastText(), "Send SMART test command");
    }
    SmartMachine spare;
    // 256 and -1 lie outside a byte and are refused.
    EXPECT_FALSE(SetTestNumber(spare.c, 256));
    EXPECT_FALSE(SetTestNumber(spare.c, -1));
}

TEST(SmartOnVirtualDrive, SelfTestProgressShowsWhileTheMonitorRunsAndAbortStopsIt) {
    // The patch sets the short test to 2 minutes. Four ticks of 20 s each cover 80 virtual
    // seconds, and row 4 still reads status 15 on every tick.
    SmartMachine m("default", R"({"drive": {"smart": {"short_test_minutes": 2}}})");
    SmScanBoxChange(m.c, 1);
    ASSERT_TRUE(BeginSmartTest(m.c));
    SmTimerChkClick(m.c, true);
    EXPECT_EQ(m.view.monitorLed, kMonitorLedOn);
    // The period is set in seconds; the view receives milliseconds, so 20 becomes 20000.
    ASSERT_TRUE(SetMonitorPeriod(m.c, 20));
    m.log.Clear();
    std::vector<int> meters;
    for (int tick = 0; tick < 4; ++tick) {
        // Advancing the virtual clock before each tick lets the self-test progress without real
        // waiting.
        m.clock.SleepMs(20000);
        ASSERT_TRUE(SmartTimerTick(m.c).Ran());
        meters.push_back(m.st.meter);
        EXPECT_EQ((*m.st.tests)[4].value, "15");
    }
    EXPECT_EQ(m.view.periods.back(), 20000);
    EXPECT_TRUE(std::is_sorted(meters.begin(), meters.end()) && meters.front() < meters.back())
        << meters.front() << ".." << meters.back();
    for (const auto& r : m.log.Rows()) {
        EXPECT_TRUE(r.text.find("S.M.A.R.T. command") == std::string::npos && r.text.find("SMART status") == std::string::npos)
            << "a running monitor writes no progress or status lines: " << r.text;
    }

    m.rec->Clear();
    m.log.Clear();
    // The abort resets the drive first, then sends D4h with LBA low 7Fh = 127, and the number box
    // shows 127.
    ASSERT_TRUE(AbortSmartTest(m.c));
    EXPECT_EQ(m.view.testNumber, 127);
    const auto texts = m.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Reset OK") << "the reset comes before anything else";
    EXPECT_EQ(m.SentSmart().back(), (SentCommand{0xD4, 0, 0x7F, 0xB0}));
    EXPECT_EQ(texts.back(), "Send abort SMART test command");
    // The next tick reads the self-test status the abort left behind.
    SmartTimerTick(m.c);
    EXPECT_EQ((*m.st.tests)[4].text, "The self-test routine was aborted by the host");

    // Switching the monitor off reports a period of 0, and later ticks do not run.
    SmTimerChkClick(m.c, false);
    EXPECT_EQ(m.view.monitorLed, kMonitorLedOff);
    EXPECT_EQ(m.view.periods.back(), 0);
    EXPECT_FALSE(SmartTimerTick(m.c).Ran());
}

TEST(SmartOnVirtualDrive, MonitorTickInsideAnotherCommandIsSkipped) {
    SmartMachine m;
    SmTimerChkClick(m.c, true);
    // Both 0 and 778 are refused, leaving the period at its starting 60.
    EXPECT_FALSE(SetMonitorPeriod(m.c, 0));
    EXPECT_FALSE(SetMonitorPeriod(m.c, 778));
    EXPECT_EQ(m.st.monitorPeriod, 60);
    {
        // Holding the channel stands in for another command in progress. A tick inside it must
        // touch no port, must leave the pending Break set, and is counted as skipped.
        DriveCommand other(m.channel);
        ASSERT_TRUE(other);
        m.ata.brk.BreakRequested = true;  // the user's Break for the command in progress
        m.rec->Clear();
        EXPECT_FALSE(SmartTimerTick(m.c).Ran());
        EXPECT_TRUE(m.rec->Accesses().empty()) << "no drive access nested in the other command";
        EXPECT_TRUE(m.ata.brk.BreakRequested.load()) << "and its Break stays";
    }
    EXPECT_EQ(m.st.skippedTicks, 1);
    EXPECT_TRUE(SmartTimerTick(m.c).Ran()) << "the next tick runs normally";
}

// A channel with nothing on it: the floating bus reads FFh (busy for ever). The read still
// passes on, so the virtual time runs.
struct FloatingBus : ForwardingPortSpace<FloatingBus> {
    using ForwardingPortSpace::ForwardingPortSpace;
    void Seen(const PortAccess&) {}
    uint8_t In8(uint16_t p) override {
        // The read is still passed on so that the wrapped space's side effects, including virtual
        // time, happen; the value it returns is thrown away.
        ForwardingPortSpace::In8(p);
        return 0xFF;
    }
};

// Through the operating-system path the drive is not on the channel's ports: a test and an
// abort go to the drive without waiting for, or resetting, whatever the channel holds.
TEST(SmartOnVirtualDrive, OsPathTestsNeedNothingOnTheChannel) {
    SmartMachine m;
    // With the operating-system path and a floating bus, the test and the abort still succeed,
    // with no readiness wait or reset lines.
    m.popt.PioMode = false;
    FloatingBus floating(*m.rec);
    m.ata.io = &floating;
    SmScanBoxChange(m.c, 1);
    EXPECT_TRUE(BeginSmartTest(m.c));
    EXPECT_FALSE(m.Logged("Waiting of readiness... Drive not ready!"));
    EXPECT_EQ(m.log.LastText(), "Send SMART test command");
    EXPECT_TRUE(AbortSmartTest(m.c));
    EXPECT_FALSE(m.Logged("Drive reset..."));
    // Going back to the ports and reading again shows that the abort reached the drive through the
    // operating-system path.
    m.ata.io = m.rec.get();
    m.popt.PioMode = true;
    SmartBtnClick(m.c);
    EXPECT_EQ((*m.st.tests)[4].text, "The self-test routine was aborted by the host");
}

// While the monitor runs no step line is written, so a read error is a line of its own and the
// line before it stays.
TEST(SmartOnVirtualDrive, MonitorReadErrorKeepsThePreviousLine) {
    SmartMachine m("default", R"({"drive": {"smart": {"supported": false}}})");
    SmTimerChkClick(m.c, true);
    m.log.Clear();
    SmartTimerTick(m.c);
    const auto texts = m.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), "Get S.M.A.R.T. command... Error reading S.M.A.R.T!");
    // rfind(prefix, 0) == 0 tests only the start of the line, here the passport's Model line
    // logged before the error.
    EXPECT_EQ(texts[texts.size() - 2].rfind("Model: KVL VIRTUAL 160GB;", 0), 0u) << texts[texts.size() - 2];
}

TEST(SmartOnVirtualDrive, OpenBinKeepsTheDrivesThresholdsAndTheStatus) {
    SmartMachine m;
    const auto dir = test::ScratchDir("kvl_smart_open");
    m.popt.LogsFolder = dir;
    m.opt.SaveBin = true;
    SmartBtnClick(m.c);
    const auto driveRows = m.st.rows;
    const auto file = dir / "SMART_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    // Clearing empties the rows and tests and sets the indicator to grey "- - - -", so the file
    // load below can be told apart from the earlier read.
    ClearSmartScreen(m.c);
    EXPECT_TRUE(m.view.rows.empty());
    EXPECT_FALSE(m.view.tests);
    EXPECT_EQ(m.view.led, (SmartStatusLed{"- - - -", 0x808080, 0x000000}));
    m.view.temperature.clear();
    // The file's rows are decoded with the thresholds still held from the drive read, so they
    // equal driveRows. The indicator is not changed.
    const SmartReadResult r = OpenSmartFile(m.c, file);
    EXPECT_EQ(r.Code(), 38);
    EXPECT_EQ(m.st.rows, driveRows);
    EXPECT_EQ(m.view.temperature, "38 " + kDegreeC);
    EXPECT_EQ(m.view.led.text, "- - - -") << "a file leaves the status indicator alone";

    // After truncation to 511 bytes, the load fails with -1: the rows are cleared but the test
    // list is kept.
    std::filesystem::resize_file(file, 511);
    m.log.Clear();
    EXPECT_EQ(OpenSmartFile(m.c, file).Code(), -1);
    EXPECT_EQ(m.log.LastText(), "Error! Incorrect length of file");
    EXPECT_TRUE(m.st.rows.empty());
    EXPECT_TRUE(m.st.tests) << "the test list is left as it was";
}

// s starts zeroed and nothing is checked, so a short or missing file leaves the remaining bytes 0.
SmartSector ReadSector(const std::filesystem::path& path) {
    SmartSector s{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size()));
    return s;
}

// Real drives' sectors through the virtual drive built from the drive's passport and sectors,
// and the same data sector opened as a file.
TEST(SmartOnVirtualDrive, RealDrivesReadAsTheirSectorsDecode) {
    const std::filesystem::path root = std::filesystem::path(KVL_SHARED_DATA) / "drives";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    int drives = 0;
    bool fujitsuNames = false, wdNames = false;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const auto dir = entry.path();
        if (!std::filesystem::exists(dir / "smart.bin")) continue;
        SCOPED_TRACE(dir.filename().string());
        ++drives;
        // With an empty name the patch alone is the profile. It points at this drive's three
        // sector files.
        SmartMachine m("", "{\"drive\": {\"passport\": \"" + (dir / "identify.bin").string() +
                               "\", \"smart_data\": \"" + (dir / "smart.bin").string() +
                               "\", \"smart_thresholds\": \"" + (dir / "thresholds.bin").string() + "\"}}");
        const SmartClick click = SmartBtnClick(m.c);
        ASSERT_TRUE(click.Ran());
        const SmartSector data = ReadSector(dir / "smart.bin");
        const SmartSector thresholds = ReadSector(dir / "thresholds.bin");
        // The expected rows are decoded with the passport's vendor code, so vendor-specific names
        // line up.
        const auto expected = DecodeAttributes(data, thresholds, m.pst.passport.VendorCode);
        EXPECT_EQ(m.st.rows, expected);
        EXPECT_EQ(m.st.tests, BuildTestRows(data));
        std::ifstream source(dir / "source.json");
        const auto j = nlohmann::json::parse(source);
        // source.json may record whether the drive itself returned a good status; that is compared
        // only when the key is present.
        if (j.contains("smart_return_status_good")) {
            EXPECT_EQ(click.status == SmartReturn::Good, j["smart_return_status_good"].get<bool>());
        }
        // Every row has its ID's own name or a vendor's.
        for (const auto& r : m.st.rows) EXPECT_EQ(r.name, AttributeName(r.id, m.pst.passport.VendorCode));
        // The file: the same rows, the thresholds kept from the drive.
        const auto rows = m.st.rows;
        // Opening the data sector as a file reuses the thresholds from the drive read, so the rows
        // must not change.
        EXPECT_NE(OpenSmartFile(m.c, dir / "smart.bin").outcome, SmartReadOutcome::FileFailed);
        EXPECT_EQ(m.st.rows, rows);
        for (const auto& r : rows) {
            // Seeing both renamed IDs proves that vendor codes 1 and 5 were reached by at least
            // one real drive.
            if (r.id == 192 && r.name == "Emergency retract cycles") fujitsuNames = true;
            if (r.id == 200 && r.name == "Multi zone error rate") wdNames = true;
        }
    }
    // Exactly eight drive folders with a smart.bin are expected.
    EXPECT_EQ(drives, 8);
    EXPECT_TRUE(fujitsuNames && wdNames) << "the vendors' own names";
}

}  // namespace
}  // namespace kvl
