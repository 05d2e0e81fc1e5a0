// The drive control commands of korvelin-cli, run as a user runs them, on the virtual drive.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_run.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

using test::CliRun;
using test::Has;

// Builds the shell line from the CLI path in single quotes, so a path with spaces stays one word,
// then the access option and the command's arguments. "2>&1" sends stderr into the same pipe, so
// usage and error text also end up in r.out.
CliRun Cli(const std::string& access, const std::string& args) {
    return test::RunCommandLine(std::string("'") + KVL_CLI_PATH + "' " + access + " " + args + " 2>&1");
}

// Reads the number after the first "RPM: " in the output, and atoll stops at the first non-digit,
// so "RPM: 7200\n" gives 7200. If there is no marker it returns -1, and the checks that use the
// figure then fail instead of reading past the text.
int64_t PrintedRpm(const CliRun& r) {
    const size_t at = r.out.find("RPM: ");
    return at == std::string::npos ? -1 : std::atoll(r.out.c_str() + at + 5);
}

// Every case runs on the default virtual drive. Commands that are accepted exit with 0, and a
// malformed argument exits with 2 together with its usage text.
TEST(CliControl, SwitchesAndSpindleCommands) {
    const struct {
        const char* args;
        int status;
        std::vector<const char*> lines;
    } cases[] = {
        {"sleep", 0, {"Stoping drive... HD Spindle is stoped"}},
        {"recal", 0, {"Recallibration... OK"}},
        {"cache off", 0, {"Write cache OFF command", "Write cache: off"}},
        {"cache on", 0, {"Write cache ON command", "Write cache: on"}},
        {"lookahead off", 0, {"Look ahead OFF command", "Look-ahead: off"}},
        {"power off", 0, {"Adaptor Power OFF"}},
        {"cache maybe", 2, {"usage: korvelin-cli [access options] cache on|off"}},
        {"rpm --fast", 2, {"rpm [--random]"}},
    };
    for (const auto& k : cases) {
        // All cases share one test body, so the trace tags each failure with the arguments that
        // caused it.
        SCOPED_TRACE(k.args);
        const CliRun r = Cli("--sim", k.args);
        EXPECT_EQ(r.status, k.status) << r.out;
        // Each expected line is found as a substring anywhere in the output, so the order of the
        // lines and any extra output are not checked.
        for (const char* line : k.lines) EXPECT_TRUE(Has(r, line)) << r.out;
    }
}

// A drive without look-ahead takes SET FEATURES and changes nothing: the command says it is not
// supported and fails, instead of showing "off" as if the switch had been asked for.
TEST(CliControl, LookAheadOnADriveWithoutItIsNotSupported) {
    // This drive file turns look-ahead off in its features and describes a 64-sector drive.
    const auto dir = test::ScratchDir("no_look_ahead");
    std::ofstream(dir / "drive.json") << R"({"drive": {"model": "KVL NO LOOK-AHEAD", "serial": "NLA1",
        "firmware": "1", "capacity": {"sectors": 64}, "features": {"look_ahead_supported": false}}})";
    for (const char* args : {"lookahead on", "lookahead off"}) {
        const CliRun r = Cli("--sim=" + (dir / "drive.json").string(), args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
        EXPECT_TRUE(Has(r, "Look-ahead: not supported\n")) << args << "\n" << r.out;
        // "Look ahead O" is the start of both the ON and the OFF command lines, so its absence
        // shows that no switch command was logged as sent.
        EXPECT_FALSE(Has(r, "Look ahead O")) << args << ": nothing sent\n" << r.out;
    }
    // The same command succeeds on the default drive, which shows that the failures above come
    // from the feature flag and not from the command.
    const CliRun r = Cli("--sim", "lookahead on");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Look-ahead: on\n")) << r.out;
}

TEST(CliControl, RpmOfTheVirtualSpindle) {
    // An empty pattern runs plain "rpm", and "--random" runs the random pattern.
    for (const char* pattern : {"", "--random"}) {
        SCOPED_TRACE(pattern);
        const CliRun r = Cli("--sim", std::string("rpm ") + pattern);
        EXPECT_EQ(r.status, 0) << r.out;
        const int64_t rpm = PrintedRpm(r);
        // The figure after "RPM: " must be the same as the one in the progress line.
        EXPECT_TRUE(Has(r, "Detecting RPM... " + std::to_string(rpm) + " RPM")) << r.out;
        if (*pattern == 0) {
            // Only the normal pattern is held to the spindle speed, within 144, which is 2% of
            // 7200.
            EXPECT_NEAR(static_cast<double>(rpm), 7200.0, 144.0);
        }
    }
    // The "old" profile's figure must also be a multiple of 16. A missing figure gives -1, and -1
    // % 16 is -1, so that case fails here as well.
    EXPECT_EQ(PrintedRpm(Cli("--sim=old", "rpm")) % 16, 0);
}

TEST(CliControl, MbrSignatureOnAnImage) {
    const auto dir = test::ScratchDir("mbr_signature");
    // The disk is 64 sectors of 512 bytes, the same size as the capacity in drive.json. Bytes 0 to
    // 509 get a pattern, and bytes 510 and 511 stay zero.
    std::array<unsigned char, 512 * 64> disk{};
    for (size_t i = 0; i < 510; ++i) disk[i] = static_cast<unsigned char>(i ^ 0x3C);
    std::ofstream(dir / "disk.img", std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), disk.size());
    std::ofstream(dir / "drive.json") << R"({"drive": {"model": "KVL IMAGE", "serial": "IMG1", "firmware": "1",
        "capacity": {"sectors": 64}, "image": {"file": "disk.img", "writable": true}}})";
    const std::string access = "--sim=" + (dir / "drive.json").string();
    // Reads the whole image file again on each call, so each check sees what the last CLI run left
    // on disk.
    auto image = [&] {
        std::ifstream in(dir / "disk.img", std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };

    // Without --yes the command stops with status 2 and asks for the flag. Byte 510 still being
    // zero shows that nothing was written.
    CliRun r = Cli(access, "mbr-signature on");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(Has(r, "add --yes")) << r.out;
    EXPECT_EQ(image()[510], 0);

    r = Cli(access, "mbr-signature on --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Signature 0000h found... Complete")) << r.out;
    // The only difference the write may make is 55h and AAh at bytes 510 and 511. Every other byte
    // must match the original.
    std::vector<unsigned char> expected(disk.begin(), disk.end());
    expected[510] = 0x55;
    expected[511] = 0xAA;
    EXPECT_EQ(image(), expected);

    r = Cli(access, "mbr-signature on --yes");
    // On the second run the bytes 55h AAh are read as the little-endian word AA55h.
    EXPECT_TRUE(Has(r, "Signature AA55h found... Complete")) << r.out;
    // --yes is accepted before "off" as well. Turning the signature off puts the zeros back, so
    // the image is the same as it was at the start.
    r = Cli(access, "mbr-signature --yes off");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(image(), std::vector<unsigned char>(disk.begin(), disk.end()));
}

}  // namespace
}  // namespace kvl
