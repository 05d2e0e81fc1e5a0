// korvelin-cli seek and aam run as a user runs them, on the default virtual drive.
#include <gtest/gtest.h>

#include <string>

#include "cli_run.h"

namespace kvl {
namespace {

using test::CliRun;
using test::Has;

// Runs the built CLI through the shell with its path in single quotes and stderr merged into the
// captured output.
CliRun Cli(const std::string& args) {
    return test::RunCommandLine(std::string("'") + KVL_CLI_PATH + "' " + args + " 2>&1");
}

TEST(CliSeek, RunsItsPassesAndPrintsTheAverage) {
    const CliRun r = Cli("seek --mode verify --passes 640");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Starting seek test: 0...312500000 LBA, verify, Timeout = 50ms")) << r.out;
    EXPECT_TRUE(Has(r, "HDA temperature = ")) << r.out;
    // default: 8.5 ms average seek and half a revolution at 7200 rpm.
    EXPECT_TRUE(Has(r, "Passes: 640  Average seek time: 12.")) << r.out;
    EXPECT_TRUE(Has(r, "Range: LBA 0..312500000 (160.0 GB)\n")) << r.out;
    // --no-termo leaves out the temperature line.
    const CliRun old = Cli("--sim=old seek --mode verify --passes 640 --no-termo");
    EXPECT_TRUE(Has(old, "Passes: 640  Average seek time: 17.")) << old.out;
    EXPECT_FALSE(Has(old, "HDA temperature")) << old.out;
}

TEST(CliSeek, StatusOfFailuresAndRefusals) {
    struct Case {
        const char* args;
        int status;
        const char* text;
    };
    // Status 1 is a failed test, such as a 5 ms timeout, and 2 is a refused request. Bad mode
    // writes, so it needs --yes. 268435457 lies past 2^28. The drive's last LBA is 312500000-1, so
    // an end of 312500000 is accepted and 312500001 is not. The largest int64 start is refused by
    // name.
    for (const Case& c : {Case{"seek --mode read --timeout 5 --passes 100", 1, "Seek timeout error! (LBA "},
                          Case{"seek --mode bad --end 1000 --passes 3", 2, "Not confirmed: give --yes to write."},
                          Case{"seek --start -3", 2, "seek: --start takes an LBA, 0 or more"},
                          Case{"seek --passes 3 --time 3", 2, "give --passes or --time, not both"},
                          Case{"seek --mode bad --start 268435000 --end 268435457 --yes", 2,
                               "End LBA=268435457 needs 48-bit addressing, Seek terminated"},
                          Case{"seek --mode bad --end 1000 --passes 3 --yes", 0, "writing (bader!), Timeout = 50ms"},
                          // Past the drive's end: refused, the last LBA named, no sum overflows.
                          Case{"seek --start 9223372036854775807 --passes 3", 2,
                               "seek: --start 9223372036854775807 is beyond the drive's last LBA, 312499999"},
                          Case{"seek --end 312500001 --passes 3", 2,
                               "seek: --end 312500001 is beyond the drive's last LBA, 312499999"},
                          Case{"seek --start 312499990 --end 312500000 --passes 3", 0, "312499990...312500000 LBA"},
                          Case{"seek --time 1", 0, "Average seek time: 1"}}) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_TRUE(Has(r, c.text)) << c.args << "\n" << r.out;
    }
}

TEST(CliAam, ShowsAndSetsTheLevel) {
    struct Case {
        const char* args;
        int status;
        const char* text;
    };
    // Levels run 128..254, or min or off. The old drive has no AAM, so reading it succeeds with
    // status 0 and setting it fails with 1. A level out of range is refused with 2.
    for (const Case& c : {Case{"aam", 0, "AAM: supported, level 254"}, Case{"aam min", 0, "AAM: supported, level 128"},
                          Case{"aam 200", 0, "AAM: supported, level 200"},
                          Case{"aam off", 0, "AAM: supported, off (level 0)"},
                          Case{"--sim=old aam", 0, "AAM: not supported"},
                          Case{"--sim=old aam min", 1, "AAM: not supported"},
                          Case{"aam 300", 2, "aam: the level is 128..254, min or off, not '300'"}}) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_TRUE(Has(r, c.text)) << c.args << "\n" << r.out;
    }
}

}  // namespace
}  // namespace kvl
