// korvelin-cli run as a user runs it, against the shipped profiles; and its option parser.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "scratch_dir.h"

#include "cli/access.h"
#include "cli/commands.h"
#include "cli/log_printer.h"
#include "cli/options.h"

namespace kvl::cli {
namespace {

using test::CliRun;
using test::Has;

// Runs the built program with `args` (and `input` on its standard input).
CliRun Cli(const std::string& args, const std::string& input = "") {
    // The input goes through printf into standard input, so "\\n" in the test strings reaches
    // printf as \n. KVL_PROFILE_DIR points at the source profiles, and 2>&1 merges error output
    // into r.out.
    const std::string cmd = "printf '" + input + "' | KVL_PROFILE_DIR=" + KVL_SOURCE_DIR + "/profiles '" +
                            KVL_CLI_PATH + "' " + args + " 2>&1";
    return test::RunCommandLine(cmd);
}


TEST(Cli, RegsOnTheDefaultVirtualDrive) {
    const CliRun r = Cli("regs");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Status=50 Error=01\n");  // ready, with the power-on diagnostic code
}

TEST(Cli, AtaSendsANonDataCommandAndPrintsTheRegisters) {
    // Seven hex bytes with the command byte last. A successful command exits 0 and an aborted one
    // exits 1.
    CliRun r = Cli("ata 00 00 00 00 00 A0 E5");  // CHECK POWER MODE
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Status=50 Error=00 Count=FF")) << r.out;
    r = Cli("ata 00 00 00 00 00 A0 F7");  // vendor-specific: aborted
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Status=51 Error=04")) << r.out;
    EXPECT_TRUE(Has(r, "Command F7h failed: Error: ABRT")) << r.out;
    // The sixth byte changes from A0 to B0 together with --slave.
    r = Cli("--slave ata 00 00 00 00 00 B0 E5");  // no device: Status 00h, DRDY clear
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Command E5h failed: no ready device (Status 00h, DRDY clear)")) << r.out;
    // Six bytes, or a byte that is not hex, is refused as usage with exit 2 before anything is
    // sent.
    r = Cli("ata 00 00 00 00 A0 E5");  // one byte short
    EXPECT_EQ(r.status, 2);
    r = Cli("ata 00 00 00 00 00 A0 XYZ");
    EXPECT_EQ(r.status, 2);
}

TEST(Cli, ReadPrintsAHexDumpOrTheDrivesError) {
    CliRun r = Cli("read 0");
    EXPECT_EQ(r.status, 0);
    // A sector dumps as 32 rows of 16 bytes, each with hex and text. Worked: 512 / 16 = 32, so the
    // last row's offset is 1F0h (496).
    EXPECT_TRUE(Has(r, "000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n")) << r.out;
    EXPECT_TRUE(Has(r, "1F0: ")) << r.out;
    r = Cli("--sim=failing read 1000003");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Read error at LBA 1000003: Error: UNCR")) << r.out;
    r = Cli("--sim=locked read 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Error: ABRT")) << r.out;
    // A negative LBA, and one too large for 64 bits, are both refused as usage with exit 2.
    EXPECT_EQ(Cli("read -5").status, 2);
    EXPECT_EQ(Cli("read 99999999999999999999").status, 2);
}

TEST(Cli, ShellRunsEverythingInOnePowerCycle) {
    // READ NATIVE MAX, SET MAX; again: the second SET MAX of the power cycle is refused.
    const CliRun r = Cli("shell", "ata 00 00 00 00 00 E0 F8\\nata 00 01 FF FF 00 E0 F9\\n\\n# comment\\n"
                               "ata 00 00 00 00 00 E0 F8\\nata 00 01 00 00 00 E0 F9\\nregs\\nfrobnicate\\n");
    // The shell exits 1 because one of its lines failed. Blank and '#' lines are skipped, and an
    // unknown command is reported but does not stop the lines after it.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "> ata 00 01 FF FF 00 E0 F9\nStatus=50 Error=00")) << r.out;
    EXPECT_TRUE(Has(r, "> ata 00 01 00 00 00 E0 F9\nStatus=51 Error=10")) << r.out;
    EXPECT_TRUE(Has(r, "Command F9h failed: Error: IDNF")) << r.out;
    EXPECT_TRUE(Has(r, "> regs\nStatus=51 Error=10\n")) << r.out;
    EXPECT_TRUE(Has(r, "unknown command 'frobnicate'")) << r.out;
}

// Each shell line starts from the defaults: a line's --timer holds for that line only.
TEST(Cli, ShellLinesStartFromTheDefaults) {
    std::string error;
    // Runs in-process on the default access options, with both output streams sent to one
    // temporary file.
    std::unique_ptr<CliContext> c = OpenAccess(AccessOptions{}, error);
    ASSERT_TRUE(c) << error;
    MemoryEventLog log;
    c->ata.log = &log;
    c->out = c->err = std::tmpfile();
    for (const char* line : {"seek --timer mm --passes 2\n", "scan --timer mm --end 256 --no-progress\n"}) {
        std::istringstream in(line);
        EXPECT_EQ(RunShellLines(*c, in), kExitOk) << line;
        // After each line the context is back on its default timer mode, so a line's --timer did
        // not carry over.
        EXPECT_TRUE(c->ata.time.TscTimerMode) << line << "left the 1 ms timer for the next line";
    }
    std::fclose(c->out);
}

TEST(Cli, ResetLeavesTheSignatureAfterAnAbort) {
    const CliRun r = Cli("shell", "ata 00 00 00 00 00 A0 F7\\nreset\\n");
    EXPECT_EQ(r.status, 1);  // the abort
    EXPECT_TRUE(Has(r, "> reset\n")) << r.out;
    // After the abort, reset leaves the registers in the order printed here. Extra words after
    // reset are refused with exit 2.
    EXPECT_TRUE(Has(r, "Reset OK\nStatus=50 Error=01 Count=01 LbaLow=01 LbaMid=00 LbaHigh=00 Device=")) << r.out;
    EXPECT_EQ(Cli("reset now").status, 2);
}

TEST(Cli, IgnoreDrdySkipsTheReadinessWait) {
    // Without --ignore-drdy the passport first logs its readiness wait. With it, that step is
    // skipped and the passport still succeeds.
    CliRun r = Cli("passport --only-ec");
    EXPECT_TRUE(Has(r, "Waiting of readiness... Drive is ready")) << r.out;
    r = Cli("--ignore-drdy passport --only-ec");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Has(r, "Waiting of readiness")) << r.out;
    EXPECT_TRUE(Has(r, "Get passport... OK")) << r.out;
}

TEST(Cli, AccessOptionsReachTheRightDevice) {
    // The add-in controller's channel holds the old drive; an absent slave reads 00h.
    CliRun r = Cli("--channel D400:D802 ata 00 01 01 00 00 A0 EC");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Status=58")) << r.out;
    r = Cli("--slave regs");
    EXPECT_EQ(r.out, "Status=00 Error=00\n");
    r = Cli("--sim=old --channel primary regs");  // the profile's drive follows the chosen channel
    EXPECT_EQ(r.out, "Status=50 Error=01\n");
}

TEST(Cli, FailuresSayWhatAndExitNonZero) {
    // A profile that cannot be loaded is "could not start": exit 2.
    CliRun r = Cli("--sim=nosuch regs");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r, "no profile named 'nosuch'")) << r.out;
    r = Cli("--sim=" + std::string(KVL_SOURCE_DIR) + "/CMakeLists.txt regs");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r, "CMakeLists.txt: not valid JSON")) << r.out;
    EXPECT_EQ(Cli("bogus").status, 2);
    EXPECT_EQ(Cli("--bogus regs").status, 2);
    EXPECT_EQ(Cli("").status, 2);
    EXPECT_EQ(Cli("--help").status, 0);
}

// A copy of the program alone, run in a folder of its own with no profile folder set: the
// shipped profiles are built in, and nothing names the tree it was built from.
TEST(Cli, RunsOnItsOwnWithTheBuiltInProfiles) {
    const std::filesystem::path dir = test::ScratchDir("cli_alone");
    std::filesystem::copy_file(KVL_CLI_PATH, dir / "korvelin-cli", std::filesystem::copy_options::overwrite_existing);
    // Runs the copied program from its own folder with KVL_PROFILE_DIR removed from the
    // environment, so only built-in profiles can be found.
    const auto alone = [&](const std::string& args) {
        return test::RunCommandLine("cd '" + dir.string() + "' && env -u KVL_PROFILE_DIR ./korvelin-cli " + args +
                                    " 2>&1");
    };
    // Covers the bare --sim and every built-in profile by name. Each must produce a passport
    // containing "KVL ".
    for (const char* profile : {"", "=default", "=failing", "=old", "=locked"}) {
        SCOPED_TRACE(profile);
        const CliRun r = alone(std::string("--sim") + profile + " passport");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r, "KVL ")) << r.out;
    }
    const CliRun r = alone("--sim=nosuch regs");
    EXPECT_EQ(r.status, 2);
    // The unknown-profile message lists the built-in names in alphabetical order.
    EXPECT_TRUE(Has(r, "built in: default, failing, locked, old")) << r.out;
    EXPECT_FALSE(Has(r, KVL_SOURCE_DIR)) << r.out;
}

// A path that is there but is no whole disk is refused (2); one that cannot be reached fails (1).
TEST(Cli, DeviceThatCannotBeUsedIsOneErrorLine) {
    CommandLine line;
    std::string error;
    // "--device=path" sets the device. A --device followed by another option takes no path and
    // asks for the device list instead.
    ASSERT_TRUE(ParseCommandLine({"--device=/dev/sdq", "read", "0"}, line, error));
    EXPECT_EQ(line.access.device, "/dev/sdq");
    EXPECT_FALSE(line.access.listDevices);
    EXPECT_FALSE(line.access.pio);
    ASSERT_TRUE(ParseCommandLine({"--device", "--pio", "scan"}, line, error));
    EXPECT_TRUE(line.access.listDevices);
    EXPECT_TRUE(line.access.pio);
    EXPECT_EQ(line.command, "scan");

    const struct {
        const char* path;
        const char* line;
        int status;
    } cases[] = {
        {"/nonexistent/sdq", "/nonexistent/sdq: no such device", 1},
        {"/dev/null", "/dev/null is not a disk (not a block device)", 2},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(std::string("--device ") + c.path + " passport");
        EXPECT_EQ(r.status, c.status) << r.out;
        // Exactly one output line. substr(8) skips its fixed 8-character time, leaving " : " and
        // the message.
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.out.substr(8), std::string(" : ") + c.line + "\n") << r.out;
    }
}

TEST(Cli, DeviceListWithoutWholeDisksSaysSo) {
    const auto root = test::ScratchDir("no_disks");
    // A fake /sys/block with one entry of size 0. The listing gets the fake root and a device
    // folder under it.
    test::WriteScratchFile(root / "sys/block/loop0/size", "0\n");  // no device behind it: not a disk
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // No whole disk is found: nothing goes to standard output, one message goes to standard error,
    // and the result is kExitFailure.
    EXPECT_EQ(ListWholeDisks(SystemDisks(root.string()), out, err, (root / "dev").string()), kExitFailure);
    auto text = [](std::FILE* f) {
        // Reads back up to 4096 bytes from the start and closes the file, so each stream is read
        // only once.
        std::string s(4096, '\0');
        std::rewind(f);
        s.resize(std::fread(s.data(), 1, s.size(), f));
        std::fclose(f);
        return s;
    };
    EXPECT_EQ(text(out), "");
    EXPECT_EQ(text(err), "korvelin-cli: no whole disks found (none in /sys/block has a device behind it)\n");
}

// One rule for every command: 0 done, 1 the drive or the operation failed, 2 refused before
// anything was sent. Representative cases of each command family on the virtual drive.
TEST(Cli, ExitStatusFollowsOneRuleForEveryCommand) {
    const auto dir = test::ScratchDir("exit_status");
    // The passport file's own name taken by a folder: the save cannot be written.
    std::filesystem::create_directories(dir / "Passp_KVL VIRTUAL 160GB_KVL0SIM000160.bin");
    const struct {
        std::string args, input;
        int status;
    } cases[] = {
        {"regs", "", 0},
        {"passport", "", 0},
        {"smart", "", 0},
        {"--sim=failing read 1000003", "", 1},  // the drive's error
        {"--slave passport", "", 1},            // no ready device
        {"--slave smart", "", 1},
        {"--slave aam", "", 1},
        {"--slave scan --end 512", "", 1},
        {"--slave seek --passes 1", "", 1},
        {"seek --start 99999999999", "", 2},         // beyond the drive: refused
        {"--device /nonexistent/sdq regs", "", 1},  // a disk that cannot be reached
        {"bogus", "", 2},                           // bad usage
        {"read 99999999999999999999", "", 2},
        {"scan --end 1x", "", 2},
        {"--device /dev/null passport", "", 2},  // not a whole disk: refused
        {"--channel 1F0:3F6 regs", "", 2},       // a refused channel
        {"scan --op write --end 512", "", 2},    // a warning not answered
        {"mbr-signature on", "", 2},
        {"hpa --set 1000", "", 2},
        {"security lock", "secret\\n", 2},
        {"passport --save " + dir.string(), "", 2},  // a file that cannot be written
        {"report --from /dev/zero --out " + (dir / "r.html").string(), "", 2},
    };
    // Each case runs the program separately, so no state carries between them.
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    }
}

TEST(Cli, CommandsThatWriteOpenTheDiskExclusively) {
    const struct {
        std::vector<std::string> words;
        bool writes;
    } cases[] = {
        {{"passport", "--reset"}, false}, {{"read", "0"}, false},
        {{"scan", "--op", "read"}, false}, {{"scan", "--op", "write", "--yes"}, true},
        {{"scan", "--action", "remap"}, true}, {{"scan", "--action", "erase", "--op", "verify"}, true},
        {{"ata", "0", "0", "0", "0", "0", "A0", "E5"}, true}, {{"shell"}, true},
    };
    // CommandWrites decides from the command word and the words after it. scan counts as writing
    // only with a writing --op or an --action, while ata and shell count as writing here for any
    // arguments.
    for (const auto& c : cases) {
        EXPECT_EQ(CommandWrites(c.words[0], std::vector<std::string>(c.words.begin() + 1, c.words.end())), c.writes)
            << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
    }
}

// The base spans 8 ports and must not overlap the primary's base range or its control port.
// Worked: 1E8h covers 1E8h to 1EFh and is accepted, while 1E9h reaches 1F0h and is refused. FFF8h
// ends exactly at FFFFh and is accepted, while FFF9h runs past it.
TEST(Cli, ChannelGuardRefusesBeforeAnyPortIsTouched) {
    const struct {
        const char* channel;
        const char* why;  // in the message; "" when accepted
    } cases[] = {
        {"1F0:3F6", "choose it only with --channel primary"},
        {"1F1:3F6", "reach the primary channel"},
        {"1E9:D802", "reach the primary channel"},  // 1E9h-1F0h
        {"3EF:D802", "reach the primary channel"},  // 3EFh-3F6h
        {"D400:3F7", "reach the primary channel"},
        {"60:64", "below 100h"},
        {"0:0", "below 100h"},
        {"D400:FF", "below 100h"},
        {"FFFF:FFFF", "run past FFFFh"},
        {"FFF9:D802", "run past FFFFh"},
        {"1E8:376", ""},
        {"3F8:D802", ""},
        {"FFF8:D802", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        CommandLine line;
        std::string error;
        const bool accepted = ParseCommandLine({"--channel", c.channel, "regs"}, line, error);
        // A case is accepted exactly when its reason is empty. Otherwise the error message must
        // contain that reason.
        EXPECT_EQ(accepted, c.why[0] == '\0');
        if (!accepted) {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
    // The refusal comes before any port access, so no Status line appears.
    const CliRun r = Cli("--channel 1F0:3F6 regs");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r, "korvelin-cli: --channel 1F0:3F6 refused: ")) << r.out;
    EXPECT_FALSE(Has(r, "Status=")) << r.out;
}

// One parse case: the arguments, whether parsing succeeds, the access options expected, and the
// command word.
struct OptionCase {
    const char* name;
    std::vector<std::string> argv;
    bool ok;
    AccessOptions want;
    const char* command;
};

class Options : public ::testing::TestWithParam<OptionCase> {};

// Only the listed AccessOptions fields are compared. For a refused line, only a non-empty error is
// required.
TEST_P(Options, Parse) {
    const OptionCase& c = GetParam();
    CommandLine line;
    std::string error;
    ASSERT_EQ(ParseCommandLine(c.argv, line, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(line.access.mode, c.want.mode);
    EXPECT_EQ(line.access.profile, c.want.profile);
    EXPECT_EQ(line.access.base, c.want.base);
    EXPECT_EQ(line.access.ctrl, c.want.ctrl);
    EXPECT_EQ(line.access.slave, c.want.slave);
    EXPECT_EQ(line.access.lba48, c.want.lba48);
    EXPECT_EQ(line.access.clock, c.want.clock);
    EXPECT_EQ(line.access.ignoreDrdy, c.want.ignoreDrdy);
    EXPECT_EQ(line.command, c.command);
}

// Builds the expected options. It leaves ignoreDrdy at its default, which the IgnoreDrdy case sets
// itself.
AccessOptions Opt(AccessMode mode, std::string profile, uint16_t base, uint16_t ctrl, bool slave = false,
                  bool lba48 = false, ClockKind clock = ClockKind::Default) {
    AccessOptions a;
    a.mode = mode;
    a.profile = std::move(profile);
    a.base = base;
    a.ctrl = ctrl;
    a.slave = slave;
    a.lba48 = lba48;
    a.clock = clock;
    return a;
}

// The default is the virtual drive on 170h/376h, and options after the command word go to the
// command unparsed. Refused cases include conflicting access modes, a virtual clock on real
// hardware, and an empty profile name.
const OptionCase kOptions[] = {
    {"DefaultIsTheVirtualDriveOnTheSecondary", {"regs"}, true, Opt(AccessMode::Sim, "", 0x170, 0x376), "regs"},
    {"ProfileByName", {"--sim=failing", "regs"}, true, Opt(AccessMode::Sim, "failing", 0x170, 0x376), "regs"},
    {"PrimaryOnlyWhenAsked", {"--channel", "primary", "regs"}, true, Opt(AccessMode::Sim, "", 0x1F0, 0x3F6), "regs"},
    {"CustomPair", {"--channel=d400:D802", "--slave", "--48", "--clock", "real", "read", "5"}, true,
     Opt(AccessMode::Sim, "", 0xD400, 0xD802, true, true, ClockKind::Real), "read"},
    {"IgnoreDrdy", {"--ports", "--ignore-drdy", "passport"}, true,
     [] { AccessOptions a = Opt(AccessMode::Ports, "", 0x170, 0x376); a.ignoreDrdy = true; return a; }(), "passport"},
    {"RealPorts", {"--ports", "regs"}, true, Opt(AccessMode::Ports, "", 0x170, 0x376), "regs"},
    {"ArgumentsAfterTheCommandAreLeftAlone", {"ata", "--48"}, true, Opt(AccessMode::Sim, "", 0x170, 0x376), "ata"},
    {"BadChannel", {"--channel", "tertiary", "regs"}, false, {}, ""},
    {"BadHexInChannel", {"--channel", "G000:3F6", "regs"}, false, {}, ""},
    {"ChannelWithoutValue", {"--channel"}, false, {}, ""},
    {"SimAndPorts", {"--sim", "--ports", "regs"}, false, {}, ""},
    {"VirtualClockOnRealPorts", {"--ports", "--clock", "virtual", "regs"}, false, {}, ""},
    {"EmptyProfile", {"--sim=", "regs"}, false, {}, ""},
    {"Device", {"--device", "/dev/sdb", "passport"}, true, Opt(AccessMode::Device, "", 0x170, 0x376), "passport"},
    {"DeviceWithoutPathLists", {"--device", "passport"}, true, Opt(AccessMode::Device, "", 0x170, 0x376), "passport"},
    {"DeviceAndSim", {"--device=/dev/sdb", "--sim", "regs"}, false, {}, ""},
    {"VirtualClockOnADisk", {"--device", "/dev/sdb", "--clock", "virtual", "regs"}, false, {}, ""},
};

// Names each instance after its case, so the names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(Cli, Options, ::testing::ValuesIn(kOptions),
                         [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvl::cli

namespace kvl::cli {
namespace {

TEST(LogPrinter, PrintsTimeColonMessageForEveryLine) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    PrintingEventLog log(f);
    log.AddLogLine("Drive reset...", false, 1);
    // A replacing line is printed again as a new line, because a printed line cannot be changed.
    log.AddLogLine("Reset OK", true, 3);  // a replaced row is written again, as a new line
    std::rewind(f);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string text(buf, n);
    // Each line has an 11-character prefix: an 8-character time with its colon at index 2, then "
    // : ". Worked: 2 × 11 plus both messages with their newlines.
    ASSERT_EQ(text.size(), 2 * 11 + std::string("Drive reset...\nReset OK\n").size()) << text;
    EXPECT_EQ(text.substr(2, 1), ":");
    EXPECT_EQ(text.substr(8, 18), " : Drive reset...\n");
    EXPECT_EQ(text.substr(text.size() - 12), " : Reset OK\n");
}

}  // namespace
}  // namespace kvl::cli
