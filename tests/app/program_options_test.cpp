// The window's command line: access mode and the tool options.
#include <gtest/gtest.h>

#include "app/program.h"

namespace kvl {
namespace {

TEST(ProgramOptions, Table) {
    const struct {
        const char* name;
        QStringList args;
        bool ports;
        const char* profile;
        bool error;
    } cases[] = {
        {"none: the virtual drive", {}, false, "", false},
        {"ports", {QStringLiteral("--ports")}, true, "", false},
        {"sim with a profile", {QStringLiteral("--sim=failing")}, false, "failing", false},
        {"the last access option wins", {QStringLiteral("--ports"), QStringLiteral("--sim")}, false, "", false},
        {"unknown option", {QStringLiteral("--frobnicate")}, false, "", true},
    };
    for (const auto& c : cases) {
        QStringList args = {QStringLiteral("korvelin")};
        args << c.args;
        const ProgramOptions o = ParseProgramOptions(args);
        EXPECT_EQ(o.ports, c.ports) << c.name;
        EXPECT_EQ(o.simProfile, c.profile) << c.name;
        EXPECT_EQ(!o.error.isEmpty(), c.error) << c.name;
    }
    const ProgramOptions shots = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--screenshots"),
                                                      QStringLiteral("/tmp/x")});
    EXPECT_EQ(shots.screenshotsDir, QStringLiteral("/tmp/x"));

    const ProgramOptions disk = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device"),
                                                     QStringLiteral("/dev/sdb")});
    EXPECT_EQ(disk.device, "/dev/sdb");
    EXPECT_FALSE(disk.listDevices);
    EXPECT_TRUE(disk.error.isEmpty());
    const ProgramOptions list = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device")});
    EXPECT_TRUE(list.listDevices);
    EXPECT_EQ(ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device=/dev/sdc")}).device, "/dev/sdc");
}

}  // namespace
}  // namespace kvl
