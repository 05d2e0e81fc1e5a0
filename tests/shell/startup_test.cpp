/*
 * Tests the shell's start-up and close sequences against a RecordingHost, a scripted port space
 * and a virtual clock that the fixture builds fresh for each test. RunStartup reads kvl32.ini from
 * the program folder, or from a per-user folder when that one cannot be written, and passes every
 * setting through the host. It then selects the ATA channel, opens the log file and calls the host
 * hooks in a fixed order, which RecordingHost writes into a string so a test can compare it.
 * RequestClose breaks running work, waits for the workers and writes the settings back. A start
 * that failed leaves no settings file.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include "scratch_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "support/expecting_port_space.h"
#include "ata/virtual_clock.h"
#include "shell/close.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The first log row when the options report 2993.12 MHz and the kernel release "6.1.0-test", as
// the fixture sets them.
constexpr const char* kStartLine = "Starting Korvelin 4.0, CPU frequency: 2993.12 MHz, Linux 6.1.0-test found.";

// Reads in binary so the log file's bytes are compared with no newline translation. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each hook adds its name to steps, so a test can compare the whole call order with one string.
// GrantPorts returns the preset grant, so a test can make start-up fail at that step.
struct RecordingHost : StartupHost {
    void PrepareControls() override { steps += "prepare "; }
    void ApplySetting(Shell& shell, const SettingDef& def, const Settings& stored) override {
        ++applied;
        // Calls the base after counting, so counting does not take the place of what the base does
        // with the setting.
        StartupHost::ApplySetting(shell, def, stored);
    }
    PortGrantResult GrantPorts(Shell&, bool autoInstallDriver) override {
        steps += "grant ";
        autoInstall = autoInstallDriver;
        // Ticks are noted only when a test sets clock. The gap between grantTicks and boundsTicks
        // is the settling pause that the timing tests measure.
        if (clock) grantTicks = clock->ReadTsc();
        return grant;
    }
    void RecomputeClassBounds() override {
        steps += "bounds ";
        if (clock) boundsTicks = clock->ReadTsc();
    }
    void ClearSpeedGraph() override { steps += "graph "; }
    void StartIndicatorTimer() override { steps += "timer "; }
    void ProbePowerAdaptor() override { steps += "power "; }
    void CopyRefreshFlag() override { steps += "refresh "; }
    std::string steps;
    int applied = 0;
    // Succeeds with an empty message by default. Tests assign a refusal to make start-up fail.
    PortGrantResult grant{true, ""};
    bool autoInstall = false;
    Clock* clock = nullptr;  // when set, the times of the grant and of the bounds are noted
    // Both stay 0 when the matching hook never runs. Without wantPorts there is no grant step, so
    // only boundsTicks is meaningful.
    uint64_t grantTicks = 0, boundsTicks = 0;
};

class StartupTest : public testing::Test {
protected:
    // Fixing measureCpuMHz makes the start line and every time-out in ticks the same on any
    // machine.
    StartupTest() {
        dir = test::ScratchDir("startup_test");
        ports.Set(0x176, 0xA0);
        ata.io = &ports;
        ata.clock = &clock;
        options.programDir = dir;
        options.kernelRelease = "6.1.0-test";
        options.measureCpuMHz = [] { return 2993.12; };
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Start reads it.
    void WriteIni(const std::string& text) { std::ofstream(dir / "kvl32.ini") << text; }
    StartupResult Start() { return RunStartup(shell, host, options); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        // Collects the text of every log row, starting with the start line.
        for (size_t i = 0; i < shell.log.RowCount(); ++i) out.push_back(shell.log.Row(i).text);
        return out;
    }

    fs::path dir;
    // Members are built in declaration order. The clock must come before ports, and ata and time
    // must come before shell, because each later member is given the address of an earlier one.
    VirtualClock clock{2993.12};
    ScriptedPortSpace ports{&clock};
    AtaContext ata;
    // The fixed 23:30:00 gives the "23:30:00 : " prefix checked in the log file.
    FixedTimeSource time{LocalDateTime{2026, 12, 12, 23, 30, 0}};
    Shell shell{ata, time};
    RecordingHost host;
    StartupOptions options;
};

// underTest adds a row between the start line and the channel line.
TEST_F(StartupTest, TheSecondLineSaysWhatIsUnderTest) {
    options.underTest = "virtual drive (profile failing)";
    ASSERT_TRUE(Start().ok);
    EXPECT_EQ(Lines(), (std::vector<std::string>{kStartLine, "Drive under test: virtual drive (profile failing)",
                                                 "Select SECONDARY port: base=170h, alternative=376h"}));
}

TEST_F(StartupTest, WithoutSettingsFileStartsOnTheDefaults) {
    ASSERT_TRUE(Start().ok);
    EXPECT_EQ(shell.settings.X, 10);
    EXPECT_EQ(shell.settings.Y, 10);
    EXPECT_EQ(shell.settings.Width, 750);
    EXPECT_EQ(shell.settings.Height, 525);
    EXPECT_EQ(shell.settings.PageIndex, 0);
    // Every entry of SettingsReadOrder goes through ApplySetting even when there is no settings
    // file.
    EXPECT_EQ(host.applied, static_cast<int>(SettingsReadOrder().size()));
    EXPECT_EQ(Lines(), (std::vector<std::string>{kStartLine, "Select SECONDARY port: base=170h, alternative=376h"}));
    EXPECT_FALSE(shell.log.Row(0).error);
    EXPECT_EQ(ata.ch.BasePort, 0x170);
    EXPECT_EQ(ata.ch.StatusPort, 0x376);
    EXPECT_EQ(shell.channel.Controls().portItem, kPortSecondary);
    // There is no grant step, because options.wantPorts is left unset in this test.
    EXPECT_EQ(host.steps, "prepare bounds graph timer power refresh ");
    // Time-outs from the slider positions: 15 s, 100 ms, and the stored default of 2 s.
    const uint64_t ticksPerMs = 2993 * 1000;
    // Ticks per millisecond use the whole MHz: 15000 ms × 2,993,000 = 44,895,000,000 ticks.
    EXPECT_EQ(ata.ch.BsyTimeout, 15000 * ticksPerMs);
    EXPECT_EQ(ata.ch.DrqTimeout, 100 * ticksPerMs);
    EXPECT_EQ(ata.ch.DrdyTimeout, 2000 * ticksPerMs);
    EXPECT_TRUE(ata.time.TscTimerMode);
    // The device register got A0h, then the device select.
    const auto writes = ports.Writes();
    ASSERT_GE(writes.size(), 2u);
    // Only the first write is pinned. Later writes, such as the device select, are not checked
    // here.
    EXPECT_EQ(writes[0], Wr(0x176, 0xA0));
    // The start line is the log file's first line, in the logs folder by the program.
    EXPECT_EQ(shell.paths.LogFilePath, dir / "LOGS" / "eventlog.txt");
    // Forty characters are the 11-character timestamp prefix plus the first 29 characters of the
    // start line.
    EXPECT_EQ(ReadFile(shell.paths.LogFilePath).substr(0, 40), std::string("23:30:00 : ") + std::string(kStartLine).substr(0, 29));
    // Set only by a start that succeeds. The refused-grant test expects it to stay false.
    EXPECT_TRUE(shell.startupComplete);
}

// A settings file or log file that is no regular file (or a settings file far too large) never
// holds the start up: a line says so and the program goes on with the defaults.
TEST(StartupFiles, SpecialOrHugeFilesAreRefusedWithALine) {
    // Each case makes a special or oversized file in a fresh folder and names the error row
    // expected after the start line.
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> make;
        std::string line;  // the dir's path stands for DIR
    } cases[] = {
        {"settings a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "kvl32.ini").c_str(), 0600), 0); },
         "Settings file 'DIR/kvl32.ini': not a regular file; the defaults are used"},
        {"settings a link to /dev/zero", [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "kvl32.ini"); },
         "Settings file 'DIR/kvl32.ini': not a regular file; the defaults are used"},
        {"settings of 200 MB",
         [](const fs::path& d) {
             // Writes a valid file first, so the row must come from the size check and not from a
             // parse failure.
             std::ofstream(d / "kvl32.ini") << "[Setup]\nX=20\n";
             // 200 << 20 = 209,715,200 bytes, above the 1,048,576-byte limit named in the row.
             // Sparse, so it takes no real disk space.
             fs::resize_file(d / "kvl32.ini", 200u << 20);  // sparse
         },
         "Settings file 'DIR/kvl32.ini': larger than 1048576 bytes; the defaults are used"},
        {"log a FIFO",
         [](const fs::path& d) {
             fs::create_directories(d / "LOGS");
             ASSERT_EQ(mkfifo((d / "LOGS" / "eventlog.txt").c_str(), 0600), 0);
         },
         "Log file 'DIR/LOGS/eventlog.txt': not a regular file; the log is not saved to it"},
        {"log a link to /dev/zero",
         [](const fs::path& d) {
             fs::create_directories(d / "LOGS");
             fs::create_symlink("/dev/zero", d / "LOGS" / "eventlog.txt");
         },
         "Log file 'DIR/LOGS/eventlog.txt': not a regular file; the log is not saved to it"},
    };
    // Each case builds its own clock, ports, shell and host, so no state carries from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = test::ScratchDir("startup_files");
        c.make(dir);
        VirtualClock clock{2993.12};
        ScriptedPortSpace ports{&clock};
        AtaContext ata;
        ata.io = &ports;
        ata.clock = &clock;
        FixedTimeSource time{LocalDateTime{2026, 12, 12, 23, 30, 0}};
        Shell shell{ata, time};
        RecordingHost host;
        StartupOptions options;
        options.programDir = dir;
        options.kernelRelease = "6.1.0-test";
        options.measureCpuMHz = [] { return 2993.12; };
        ASSERT_TRUE(RunStartup(shell, host, options).ok);
        ASSERT_GE(shell.log.RowCount(), 2u);
        std::string line = c.line;
        // Puts the scratch folder's real path in place of the DIR marker.
        line.replace(line.find("DIR"), 3, dir.string());
        // The refusal is always row 1, directly after the start line, and it is flagged as an
        // error.
        EXPECT_EQ(shell.log.Row(1).text, line);
        EXPECT_TRUE(shell.log.Row(1).error);
        // In the 200 MB case the file holds X=20, so X being 10 shows the file was not read.
        EXPECT_EQ(shell.settings.X, 10) << "the defaults";
    }
}

// Channel 0 is primary and needs Enable PM=1 without NonDestr. A custom base of 496 is 1F0h, which
// is refused like primary. A custom base of 57344 is E000h with alt 58370 = E402h, and that one is
// accepted.
TEST_F(StartupTest, StoredChannelAndPrimaryPermission) {
    struct Case {
        const char* name;
        const char* ini;
        uint16_t base;
        std::vector<std::string> channelLines;
    };
    const std::string blocked = "Primary port is blocked. Please, read manual";
    const std::string fallback = "Select SECONDARY port: base=170, alternative=376h";
    const Case cases[] = {
        {"primary enabled", "[ATA Port]\nChannel=0\nEnable PM=1\n", 0x1F0,
         {"Select PRIMARY port: base=1F0h, alternative=3F6h"}},
        {"Enable PM missing", "[ATA Port]\nChannel=0\n", 0x170, {blocked, fallback}},
        {"non-destructive keeps it blocked", "[Setup]\nNonDestr=1\n[ATA Port]\nChannel=0\nEnable PM=1\n", 0x170,
         {blocked, fallback}},
        {"stored custom primary", "[ATA Port]\nChannel=2\nCustomBase=496\n", 0x170, {blocked, fallback}},
        {"stored custom", "[ATA Port]\nChannel=2\nCustomBase=57344\nCustomAlt=58370\n", 0xE000,
         {"Select EXTERNAL port: base=E000h, alternative=E402h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh clock, ports and shell but shares the fixture's time and
        // options. WriteIni overwrites the same file each time.
        VirtualClock clk;
        ScriptedPortSpace io(&clk);
        AtaContext a;
        a.io = &io;
        a.clock = &clk;
        Shell s(a, time);
        RecordingHost h;
        WriteIni(c.ini);
        ASSERT_TRUE(RunStartup(s, h, options).ok);
        EXPECT_EQ(a.ch.BasePort, c.base);
        std::vector<std::string> lines;
        // Starts at 1 to skip the start line, so only the channel rows are compared.
        for (size_t i = 1; i < s.log.RowCount(); ++i) lines.push_back(s.log.Row(i).text);
        EXPECT_EQ(lines, c.channelLines);
    }
}

TEST_F(StartupTest, StoredSwitchesRunTheirHandlers) {
    WriteIni("[Setup]\nDRQ Timeout=25\nDRDY Timeout=20\nAll Sound=0\nNonDestr=1\nLogDirName=Run:Logs\n"
             "[ATA Checkboxes]\nAltStat=0\n[Scan]\nTimer=1\n");
    ASSERT_TRUE(Start().ok);
    const uint64_t ticksPerMs = 2993 * 1000;
    // DRQ Timeout=25 gives 250 ms: 250 × 2,993,000 = 748,250,000 ticks.
    EXPECT_EQ(ata.ch.DrqTimeout, 250 * ticksPerMs);
    EXPECT_EQ(shell.sliders.drdy, 10);
    EXPECT_EQ(ata.ch.StatusPort, 0x177);  // BasePort + 7 from the first command on
    EXPECT_FALSE(shell.sound.Current().bellEnabled);
    EXPECT_FALSE(shell.app.Primary.PrimaryAllowed);
    // TscTimerMode is false here, while the same flag is true when there is no settings file.
    EXPECT_FALSE(ata.time.TscTimerMode);
    EXPECT_EQ(shell.paths.LogDir, dir / "RunLogs");  // used in the same run, filtered
    EXPECT_TRUE(fs::exists(dir / "RunLogs" / "eventlog.txt"));
}

TEST_F(StartupTest, LogNamesFromTheSettingsAreFiltered) {
    struct Case {
        const char* dirName;
        const char* fileName;
        const char* wantDir;
        const char* wantFile;
    };
    // Path separators and the characters : and ? are removed. When a name filters down to nothing
    // usable, as with ".." and "/", the defaults LOGS and eventlog.txt are used.
    for (const Case& c : {Case{"../up", "a:b?.txt", "..up", "ab.txt"}, Case{"..", "/", "LOGS", "eventlog.txt"},
                          Case{"My Logs", "run.log", "My Logs", "run.log"}}) {
        SCOPED_TRACE(c.dirName);
        ShellPaths p;
        p.ConfigDir = dir;
        ResolveLogPaths(p, c.dirName, c.fileName);
        EXPECT_EQ(p.LogDir, dir / c.wantDir);
        EXPECT_EQ(p.LogFilePath, dir / c.wantDir / c.wantFile);
        // ResolveLogPaths creates the log folder as well as naming it.
        EXPECT_TRUE(fs::is_directory(p.LogDir));
    }
}

TEST_F(StartupTest, UnwritableProgramFolderUsesThePerUserFolder) {
    const fs::path xdg = dir / "xdg";
    // Reporting every folder as unwritable forces the per-user folder, whose location comes from
    // XDG_CONFIG_HOME.
    options.env.isWritableDir = [](const fs::path&) { return false; };
    options.env.getenv = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "XDG_CONFIG_HOME") return xdg.string();
        return std::nullopt;
    };
    ASSERT_TRUE(Start().ok);
    EXPECT_EQ(shell.paths.SettingsFile, xdg / "korvelin" / "kvl32.ini");
    EXPECT_EQ(shell.paths.LogFilePath, xdg / "korvelin" / "LOGS" / "eventlog.txt");
    EXPECT_TRUE(fs::exists(shell.paths.LogFilePath));

    options.env.getenv = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "HOME") return (dir / "home").string();
        return std::nullopt;
    };
    // Without XDG_CONFIG_HOME the folder falls back to HOME/.config/korvelin. ResolveConfigPaths
    // is called directly here, with no start-up.
    EXPECT_EQ(ResolveConfigPaths(dir, options.env).ConfigDir, dir / "home" / ".config" / "korvelin");
}

struct RecordingClose : CloseHost {
    void BreakAll() override { steps += "break "; }
    void WaitForWorkers() override { steps += "wait "; }
    // Changes a copy of the settings the way the window would (a new X and a typed password) and
    // then lets the shell collect them. The checks below show the password is replaced by
    // kPasswordPlaceholder when written.
    Settings CollectSettings(const Shell& shell) override {
        steps += "collect ";
        Settings window = shell.settings;
        window.X = 33;
        window.Password = "user secret";
        return shell.CollectSettings(window);
    }
    std::string steps;
};

TEST_F(StartupTest, CloseBreaksWaitsAndThenWritesTheSettings) {
    WriteIni("[ATA Port]\nChannel=0\nEnable PM=1\n[Keep]\nMine=1\n");
    ASSERT_TRUE(Start().ok);
    // Sets the DRQ track to 30, which must reach the file as DRQ Timeout=30.
    shell.OnDrqTrack(30);
    RecordingClose host2;
    ChannelOwner channel;
    int closesAsked = 0;
    {
        // While a DriveCommand holds the channel, RequestClose only breaks the work and returns
        // Defer. The callback runs once the command's scope ends.
        DriveCommand command(channel);
        EXPECT_EQ(RequestClose(channel, shell, host2, [&] { ++closesAsked; }), CloseStep::Defer);
        EXPECT_EQ(closesAsked, 0);
    }
    EXPECT_EQ(host2.steps, "break ");
    EXPECT_EQ(closesAsked, 1);
    // With no command running, the second request breaks, waits for the workers, collects and
    // writes, in that order.
    EXPECT_EQ(RequestClose(channel, shell, host2, {}), CloseStep::Close);
    EXPECT_EQ(host2.steps, "break break wait collect ");
    const IniFile ini = IniFile::Load(dir / "kvl32.ini");
    EXPECT_EQ(ini.Get("Position", "X"), "33");
    EXPECT_EQ(ini.Get("Setup", "DRQ Timeout"), "30");
    EXPECT_EQ(ini.Get("ATA Port", "Channel"), "1");  // primary is not remembered
    EXPECT_EQ(ini.Get("Security", "Password"), std::string(kPasswordPlaceholder));
    // A section the program does not know survives the rewrite.
    EXPECT_EQ(ini.Get("Keep", "Mine"), "1");
}

TEST_F(StartupTest, RefusedPortGrantEndsWithoutWritingSettings) {
    options.wantPorts = true;
    // The refusal message must reach fatalMessage, which is checked for "root".
    host.grant = {false, "the program must run as root (CAP_SYS_RAWIO)"};
    const StartupResult r = Start();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.fatalMessage.find("root"), std::string::npos);
    // The steps stop at the grant, so no later hook runs after a refusal.
    EXPECT_EQ(host.steps, "prepare grant ");
    EXPECT_FALSE(shell.startupComplete);
    RecordingClose close;
    ChannelOwner channel;
    RequestClose(channel, shell, close, {});
    // A close after a failed start writes no settings file.
    EXPECT_FALSE(fs::exists(dir / "kvl32.ini"));
}

// The 100 ms pause lets granted ports settle; the virtual machine has no grant and no pause.
TEST_F(StartupTest, TheVirtualMachineStartsWithoutAPause) {
    host.clock = &clock;
    ASSERT_TRUE(Start().ok);
    // 299312 × 10 = 2,993,120 ticks, which is exactly 1 ms on the 2993.12 MHz clock.
    EXPECT_LT(host.boundsTicks, 299312u * 10);  // well below 1 ms
}

TEST_F(StartupTest, GrantedPortsSettleForAHundredMilliseconds) {
    host.clock = &clock;
    options.wantPorts = true;
    ASSERT_TRUE(Start().ok);
    const uint64_t waited = host.boundsTicks - host.grantTicks;
    // 299312 × 1000 = 299,312,000 ticks is 100 ms, and the upper bound of 1010 allows 101 ms.
    EXPECT_GE(waited, 299312u * 1000);  // 100 ms on the 2993.12 MHz clock
    EXPECT_LT(waited, 299312u * 1010);
}

TEST_F(StartupTest, DriverInstallationSettingReachesTheGrantAndItsRefusalIsShownOnce) {
    WriteIni("[Common]\nAutoInstallDriver=1\n");
    options.wantPorts = true;
    // The extra true in the refusal shows up as messageShown in the result.
    host.grant = {false, "PortTalk driver not installed!", true};
    const StartupResult r = Start();
    EXPECT_TRUE(host.autoInstall);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.messageShown);
}

TEST_F(StartupTest, NonDestructiveModeMovesDestructiveChoicesAndThePrimaryChannel) {
    WriteIni("[ATA Port]\nChannel=0\nEnable PM=1\n");
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(ata.ch.BasePort, 0x1F0);
    // Turning non-destructive mode on sets each destructive choice to 0, disables the destructive
    // controls and moves a primary channel to secondary, logging the new port.
    NonDestructiveChange c = shell.OnNonDestrChk(true, DestructiveItems{3, 2, 2});
    EXPECT_FALSE(c.destructiveEnabled);
    EXPECT_EQ(c.seekModeItem, 0);
    EXPECT_EQ(c.scanRwItem, 0);
    EXPECT_EQ(c.remapItem, 0);
    EXPECT_EQ(ata.ch.BasePort, 0x170);
    EXPECT_EQ(shell.log.Row(shell.log.RowCount() - 1).text, "Select SECONDARY port: base=170h, alternative=376h");

    c = shell.OnNonDestrChk(false, DestructiveItems{1, 1, 1});
    EXPECT_TRUE(c.destructiveEnabled);
    // After the mode is turned off, the stored Enable PM=1 makes primary permitted again.
    EXPECT_TRUE(shell.app.Primary.Permitted());
    c = shell.OnNonDestrChk(true, DestructiveItems{1, 1, 3});  // nothing destructive selected
    // With no destructive item selected, all three come back as -1 instead of 0.
    EXPECT_EQ(c.seekModeItem, -1);
    EXPECT_EQ(c.scanRwItem, -1);
    EXPECT_EQ(c.remapItem, -1);
}

}  // namespace
}  // namespace kvl
