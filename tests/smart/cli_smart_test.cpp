// korvelin-cli smart run as a user runs it, on the shipped profiles and the real drives' sectors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kvl::test::CliRun;
using kvl::test::Has;

// Cli builds one shell line. KVL_PROFILE_DIR points the CLI at the source tree's profiles.
// `timeout -s KILL 60` kills a hung run, so the test fails instead of stalling the suite. With
// withErrors, stderr is merged into stdout so error messages can be matched; without it, stderr is
// discarded.
CliRun Cli(const std::string& args, bool withErrors = true) {
    // Only the CLI path is single-quoted. The args are spliced in bare, so callers add their own
    // quotes around paths, as the --file and --save calls below do.
    const std::string cmd = "KVL_PROFILE_DIR=" + std::string(KVL_SOURCE_DIR) + "/profiles timeout -s KILL 60 '" +
                            KVL_CLI_PATH + "' " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
    return kvl::test::RunCommandLine(cmd);
}

// Stderr is dropped so that only stdout reaches the parser. Any non-JSON text on stdout makes
// parse throw, and the test fails at that point.
nlohmann::json Json(const std::string& args) { return nlohmann::json::parse(Cli(args, false).out); }

TEST(CliSmart, GetSmartPrintsLogTableTestsAndStatus) {
    CliRun r = Cli("smart");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, " : Get S.M.A.R.T. command... OK\n")) << r.out;
    EXPECT_TRUE(Has(r, "  ID      Name                   Value  Worst  Tresh     Raw    Health\n")) << r.out;
    EXPECT_TRUE(Has(r, "194 HDA Temperature                38     45      0     38\xC2\xB0" "C")) << r.out;
    EXPECT_TRUE(Has(r, "   82h  Off-line data collection activity was completed without error\n")) << r.out;
    EXPECT_TRUE(Has(r, "SMART status: GOOD   HDA temperature: 38 \xC2\xB0" "C\n")) << r.out;

    // A failing SMART status gives exit 1. Usage errors in BadInputIsRefusedWithAMessage give exit
    // 2, so callers can tell the two apart.
    r = Cli("--sim=failing smart");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, " : SMART status = BAD\n")) << r.out;

    const auto j = Json("smart --json");
    EXPECT_EQ(j["status"], "good");
    EXPECT_EQ(j["temperature"], 38);
    EXPECT_EQ(j["tests"].size(), 5u);
    // Index 4 is the fifth row of the default profile's table, ID 7. Its raw value is compared as
    // the string the JSON carries, not as a number.
    const auto& seek = j["attributes"][4];
    EXPECT_EQ(seek["id"], 7);
    EXPECT_EQ(seek["name"], "Seek error rate");
    EXPECT_EQ(seek["threshold"], 30);
    EXPECT_EQ(seek["raw"], "67243122");
    EXPECT_EQ(seek["health"], 3);
    EXPECT_EQ(seek["prefailure"], true);
}

TEST(CliSmart, CommandsAndTheMonitor) {
    CliRun r = Cli("smart test short-captive");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, " : Starting Short (captive) SMART Test (129)\n")) << r.out;
    r = Cli("smart test 66");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, " : Vendor specific SMART Test (66) error!\n") && Has(r, " : Send SMART test command\n")) << r.out;
    r = Cli("smart abort");
    EXPECT_EQ(r.status, 0) << r.out;
    // When "Reset OK" is absent, find returns npos, the largest size_t, and the comparison fails.
    // So the reset line must be present and must come before the abort line.
    EXPECT_LT(r.out.find("Reset OK"), r.out.find("Aborting offline SMART Test")) << r.out;
    EXPECT_EQ(Cli("smart autosave-on").status, 0);
    r = Cli("smart off");
    EXPECT_TRUE(Has(r, " : SMART OFF command\n")) << r.out;

    // A period of 5 with a count of 3 must print three tables. Each table ends in one status line,
    // so counting "SMART status: GOOD" counts the tables; each search restarts one past the
    // previous hit.
    r = Cli("smart --watch 5 --count 3");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t tables = 0;
    for (size_t at = r.out.find("SMART status: GOOD"); at != std::string::npos;
         at = r.out.find("SMART status: GOOD", at + 1))
        ++tables;
    EXPECT_EQ(tables, 3u) << r.out;
    EXPECT_FALSE(Has(r, "Get S.M.A.R.T. command") || Has(r, "SMART status =")) << "the monitor is quiet:\n" << r.out;
}

TEST(CliSmart, BadInputIsRefusedWithAMessage) {
    const auto dir = kvl::test::ScratchDir("kvl_cli_smart");
    const auto shortFile = dir / "short.bin";
    // 511 bytes is one short of a sector, which is just enough to fail the length check.
    std::ofstream(shortFile, std::ios::binary) << std::string(511, '\x01');
    const auto pipe = dir / "pipe.bin";
    // A FIFO with no writer would block a plain open for reading. The CLI must refuse it without
    // reading, and the 60-second kill in Cli turns a hang into a failure.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A short file, a pipe and a missing path all get the same message and exit status 1.
    for (const fs::path& file : {shortFile, pipe, dir / "none.bin"}) {
        const CliRun r = Cli("smart --file '" + file.string() + "'");
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_TRUE(Has(r, "Error! Incorrect length of file")) << r.out;
    }
    // Each argument line must be refused as usage, with exit 2 and a message starting "smart: ".
    // The period values 0 and 778 are the same ones SetMonitorPeriod refuses in the simulator
    // tests.
    const char* usage[] = {"smart --watch 0",  "smart --watch 778", "smart --watch x",
                           "smart --count 2",  "smart test bogus",  "smart test 256",
                           "smart on off",     "smart --save /nonexistent/kvl",
                           "smart --thresholds x.bin", "smart --bogus"};
    for (const char* bad : usage) {
        const CliRun r = Cli(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(Has(r, "smart: ")) << bad << ": " << r.out;
    }
}

// Every row of the eight drives from the saved sectors equals the row read from a virtual drive
// built from them; a file saved by --save decodes as the drive read it.
TEST(CliSmart, SavedSectorsDecodeAsTheDriveReadsThem) {
    const auto dir = kvl::test::ScratchDir("kvl_cli_smart_save");
    // The first run reads the virtual drive through the ports and saves the data sector. The file
    // is named after the passport's model and serial.
    const auto drive = Json("smart --save '" + dir.string() + "' --json");
    const auto saved = dir / "SMART_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    ASSERT_EQ(fs::file_size(saved), 512u);
    // Removing the file here means the exists check below can only pass if the --api 0 run wrote
    // it again.
    fs::remove(saved);
    const auto api = Json("smart --api 0 --save '" + dir.string() + "' --json");
    EXPECT_EQ(api["attributes"], drive["attributes"]) << "the operating-system path reads the same";
    ASSERT_TRUE(fs::exists(saved)) << "named after the drive there too";
    const auto file = Json("smart --file '" + saved.string() + "' --json");
    ASSERT_EQ(file["attributes"].size(), drive["attributes"].size());
    for (size_t i = 0; i < file["attributes"].size(); ++i) {
        auto row = drive["attributes"][i];
        row["threshold"] = 0;  // a file carries no thresholds
        EXPECT_EQ(file["attributes"][i], row);
    }

    const fs::path root = fs::path(KVL_SHARED_DATA) / "drives";
    // The real-drive part is skipped when the shared data is absent; the saved-file checks above
    // have already run by then.
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path d = entry.path();
        SCOPED_TRACE(d.filename().string());
        const auto profile = dir / "drive.json";
        // A profile is written for each drive, pointing the virtual drive at that drive's
        // passport, data and thresholds sectors. The same bytes then reach the decoder both
        // through simulated ports and as files.
        std::ofstream(profile) << nlohmann::json{{"drive",
                                                  {{"passport", (d / "identify.bin").string()},
                                                   {"smart_data", (d / "smart.bin").string()},
                                                   {"smart_thresholds", (d / "thresholds.bin").string()}}}}
                                      .dump();
        const auto fromDrive = Json("--sim='" + profile.string() + "' smart --json");
        const auto fromFile = Json("smart --file '" + (d / "smart.bin").string() + "' --thresholds '" +
                                   (d / "thresholds.bin").string() + "' --passport '" +
                                   (d / "identify.bin").string() + "' --json");
        EXPECT_FALSE(fromFile["attributes"].empty());
        // The file run is given --thresholds, so whole rows, thresholds included, must match the
        // drive run.
        EXPECT_EQ(fromFile["attributes"], fromDrive["attributes"]);
        EXPECT_EQ(fromFile["tests"], fromDrive["tests"]);
    }
}

}  // namespace
