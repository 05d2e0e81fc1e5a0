// korvelin-cli passport run as a user runs it, on the shipped profiles.
#include <gtest/gtest.h>

#include "cli_run.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kvl::test::CliRun;
using kvl::test::Has;

// Builds a shell line that points KVL_PROFILE_DIR at the source tree's profiles, quotes the
// program path and throws stderr away, so r.out holds stdout only. The args go in unquoted, so
// callers put their own quotes around file names.
CliRun Cli(const std::string& args) {
    const std::string cmd = "KVL_PROFILE_DIR=" + std::string(KVL_SOURCE_DIR) + "/profiles '" + KVL_CLI_PATH + "' " +
                            args + " 2>/dev/null";
    return kvl::test::RunCommandLine(cmd);
}


// The log's summary line comes before the rows, separated by a blank line, and the rows use the
// padded clipboard layout. The Real row shows 312581808 LBAs, more than the 312500000 of the
// capacity, and 312581808 / 2048 = 152627.8 is cut to 152627 Mb.
TEST(CliPassport, PrintsLogLinesThenRowsInClipboardFormat) {
    const CliRun r = Cli("passport");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, " : Get passport... OK\n")) << r.out;
    EXPECT_TRUE(Has(r, " : Model: KVL VIRTUAL 160GB; Firmware: KV1.00; SN: KVL0SIM000160; Capacity: 312500000 LBAs\n"
                       "\n"
                       "    Model: KVL VIRTUAL 160GB                   \n"))
        << r.out;
    EXPECT_TRUE(Has(r, "\n   **Real: 312581808 LBAs             152627 Mb\n")) << r.out;
}

TEST(CliPassport, TheDrivesFortyEightBitSupportSwitchesTheChannelWithItsLine) {
    CliRun r = Cli("passport");
    EXPECT_TRUE(Has(r, " : Get passport... OK\n") && Has(r, " : 48bit access enabled\n")) << r.out;
    // With the text present, the first and last find agree only when the line was logged exactly
    // once.
    EXPECT_EQ(r.out.find("48bit access"), r.out.rfind("48bit access")) << "once:\n" << r.out;
    r = Cli("--48 passport");  // already on: nothing changes, nothing is logged
    EXPECT_FALSE(Has(r, "48bit access")) << r.out;
}

TEST(CliPassport, FileThatIsAPipeIsRefusedWithoutBlocking) {
    // The FIFO gets a per-process name so parallel runs do not share it, and stderr is merged into
    // r.out below so the error line can be matched.
    const auto pipe = std::filesystem::temp_directory_path() / ("kvl_cli_pipe_" + std::to_string(getpid()) + ".bin");
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Bounded: a loader that opens the pipe waits for a writer for good.
    const CliRun r = kvl::test::RunCommandLine("timeout -s KILL 20 '" + std::string(KVL_CLI_PATH) + "' passport --file '" +
                                               pipe.string() + "' 2>&1");
    std::filesystem::remove(pipe);
    // Exit 1 together with the length error shows the loader gave up on the pipe instead of being
    // killed by the timeout.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, "Error! Incorrect length of file")) << r.out;
}

// A file that cannot be read: the log's line, then one naming the file and the reason; an
// empty name is refused instead of reading the drive; a profile that names a FIFO is refused
// without waiting, with exit 2 (nothing was started), and a name with a NUL is shown escaped.
TEST(CliPassport, FilesThatCannotBeReadAreNamedWithTheReason) {
    const auto dir = std::filesystem::temp_directory_path() / ("kvl_cli_files_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A symlink to a path that does not exist must be reported just like a missing file.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const std::string cli = "timeout -s KILL 20 '" + std::string(KVL_CLI_PATH) + "' ";
    struct Case {
        std::string args;
        int status;
        std::string line;
    } cases[] = {
        {"passport --file '" + (dir / "none.bin").string() + "'", 1, "passport: '" + (dir / "none.bin").string() + "': no such file"},
        {"passport --file '" + dir.string() + "'", 1, "passport: '" + dir.string() + "': a folder, not a file"},
        {"passport --file '" + (dir / "dangling").string() + "'", 1, "passport: '" + (dir / "dangling").string() + "': no such file"},
        {"passport --file /dev/null", 1, "passport: '/dev/null': not a regular file"},
        {"smart --file /dev/null", 1, "smart: '/dev/null': not a regular file"},
        {"passport --file ''", 2, "passport: --file needs a file name"},
        {"smart --file ''", 2, "smart: --file needs a file name"},
        {"--sim='" + (dir / "fifo").string() + "' regs", 2, (dir / "fifo").string() + ": cannot read the profile: not a regular file"},
    };
    // Every case must stop before the drive is read; only the exit-1 cases also have to show the
    // log's length error.
    for (const Case& c : cases) {
        const CliRun r = kvl::test::RunCommandLine(cli + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_TRUE(Has(r, c.line)) << c.args << "\n" << r.out;
        EXPECT_FALSE(Has(r, "Get passport")) << c.args << ": the drive is not read\n" << r.out;
        if (c.status == 1) {
            EXPECT_TRUE(Has(r, "Error! Incorrect length of file")) << c.args << "\n" << r.out;
        }
    }
    // The JSON escape puts a real NUL byte in the drive name; the expected message joins the name
    // to the profile's folder and prints the NUL as \x00.
    std::ofstream(dir / "nul.json") << R"({"drive": "\u0000x.json"})";
    const CliRun r = kvl::test::RunCommandLine(cli + "--sim='" + (dir / "nul.json").string() + "' regs 2>&1");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(Has(r, "drive: " + dir.string() + "/\\x00x.json: cannot read the profile: a NUL character")) << r.out;
    std::filesystem::remove_all(dir);
}

// A file --save cannot write (here a folder has the file's name) is an error line of the log, a
// line naming the file and why, and exit status 2: never a silent success. S.M.A.R.T. alike.
TEST(CliPassport, SaveThatCannotBeWrittenSaysSoAndExitsTwo) {
    const auto dir = std::filesystem::temp_directory_path() / ("kvl_cli_save_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const struct {
        const char* command;
        std::string file;
    } cases[] = {
        {"passport", "Passp_KVL VIRTUAL 160GB_KVL0SIM000160.bin"},
        {"smart", "SMART_KVL VIRTUAL 160GB_KVL0SIM000160.bin"},
    };
    for (const auto& c : cases) {
        const auto taken = dir / c.file;
        // A folder created at the exact path the save would write makes the write fail; the name
        // is the command's prefix plus the sample drive's model and serial.
        std::filesystem::create_directories(taken);
        const CliRun r = kvl::test::RunCommandLine("'" + std::string(KVL_CLI_PATH) + "' " + c.command + " --save '" +
                                                   dir.string() + "' 2>&1");
        EXPECT_EQ(r.status, 2) << c.command << "\n" << r.out;
        const std::string named = "'" + taken.string() + "': a folder, not a file";
        // Both the log line and the command's own error line must name the path and the reason.
        EXPECT_TRUE(Has(r, " : Can't write " + named + "\n")) << c.command << "\n" << r.out;
        EXPECT_TRUE(Has(r, std::string(c.command) + ": cannot write " + named + "\n")) << c.command << "\n" << r.out;
    }
    std::filesystem::remove_all(dir);
}

TEST(CliPassport, OptionsSaveAndReopen) {
    // This folder name carries no process id, so it is emptied before use.
    const auto dir = std::filesystem::temp_directory_path() / "kvl_cli_passport";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // --json turns stdout into one JSON document with passport, log and rows members.
    CliRun r = Cli("passport --only-ec --save '" + dir.string() + "' --json");
    ASSERT_EQ(r.status, 0);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["passport"]["Model"], "KVL VIRTUAL 160GB");
    EXPECT_EQ(j["log"].back()["text"],
              "Model: KVL VIRTUAL 160GB; Firmware: KV1.00; SN: KVL0SIM000160; Capacity: 312500000 LBAs");
    for (const auto& row : j["rows"]) EXPECT_NE(row["label"], "Status:") << "--only-ec skips the probes";
    const auto file = dir / "Passp_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The saved passport is one 512-byte block, which the second run reads back.
    EXPECT_EQ(std::filesystem::file_size(file), 512u);

    // Even with the failing profile selected, the model shown must come from the file.
    r = Cli("--sim=failing passport --file '" + file.string() + "' --json");
    ASSERT_EQ(r.status, 0);
    const auto shown = nlohmann::json::parse(r.out);
    EXPECT_EQ(shown["passport"]["Model"], "KVL VIRTUAL 160GB") << "the file, not the drive";
    EXPECT_TRUE(shown["log"].empty()) << "a file shows no summary line";

    // Drive index 0 opens, while index 7 does not and exits 1, like a run that failed on the
    // drive.
    EXPECT_EQ(Cli("passport --api 0").status, 0);
    r = Cli("passport --api 7");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Unable to open Drive #7")) << r.out;
    r = Cli("passport --file '" + (dir / "none.bin").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Error! Incorrect length of file")) << r.out;
    EXPECT_EQ(Cli("passport --reset").status, 0);
    // Bad arguments exit 2: a non-numeric index, an unknown option, and a save folder whose parent
    // does not exist.
    for (const char* bad : {"passport --api x", "passport --bogus", "passport --save /nonexistent/kvl"}) {
        EXPECT_EQ(Cli(bad).status, 2) << bad;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
