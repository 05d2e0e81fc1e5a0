// The window's command line: access mode and the tool options.
#include <gtest/gtest.h>

#include "app/program.h"
#include "cli_run.h"

namespace kvl {
namespace {

// Each case is parsed with the program name put first as argv[0]. An error counts only as a
// non-empty message, so help and version pass without one.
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
        {"help is not an error", {QStringLiteral("--help")}, false, "", false},
        {"version is not an error", {QStringLiteral("--version")}, false, "", false},
    };
    for (const auto& c : cases) {
        QStringList args = {QStringLiteral("korvelin")};
        args << c.args;
        const ProgramOptions o = ParseProgramOptions(args);
        EXPECT_EQ(o.ports, c.ports) << c.name;
        EXPECT_EQ(o.simProfile, c.profile) << c.name;
        // Compares only whether an error text exists, not its wording.
        EXPECT_EQ(!o.error.isEmpty(), c.error) << c.name;
    }
    // A value may come as the next argument, as with --screenshots and --device, or after =, as
    // with --device=.
    const ProgramOptions shots = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--screenshots"),
                                                      QStringLiteral("/tmp/x")});
    EXPECT_EQ(shots.screenshotsDir, QStringLiteral("/tmp/x"));

    const ProgramOptions disk = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device"),
                                                     QStringLiteral("/dev/sdb")});
    EXPECT_EQ(disk.device, "/dev/sdb");
    EXPECT_FALSE(disk.listDevices);
    EXPECT_TRUE(disk.error.isEmpty());
    // --device with nothing after it asks for the disk list instead of naming a device.
    const ProgramOptions list = ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device")});
    EXPECT_TRUE(list.listDevices);
    EXPECT_EQ(ParseProgramOptions({QStringLiteral("korvelin"), QStringLiteral("--device=/dev/sdc")}).device, "/dev/sdc");
}

TEST(ProgramOptions, WhatIsUnderTest) {
    const auto text = [](QStringList args) {
        args.prepend(QStringLiteral("korvelin"));
        return UnderTestText(ParseProgramOptions(args));
    };
    // With no options the virtual drive is used, under the profile named default.
    EXPECT_EQ(text({}), "virtual drive (profile default)");
    EXPECT_EQ(text({QStringLiteral("--sim=failing")}), "virtual drive (profile failing)");
    EXPECT_EQ(text({QStringLiteral("--ports")}), "I/O ports");
    EXPECT_EQ(text({QStringLiteral("--device"), QStringLiteral("/dev/sdb")}), "/dev/sdb (ATA pass-through)");
}

// A case is refused when NoDisplayReason gives a non-empty reason. Empty strings count as unset,
// xcb needs an X11 display, wayland needs a Wayland display, and with no platform either one will
// do. Offscreen and vnc need none.
TEST(ProgramOptions, DisplayNeededOnlyWhereQtWouldLookForOne) {
    const struct {
        const char* platform;
        const char* x11;
        const char* wayland;
        bool refused;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},       {"", "", "", true},
        {nullptr, ":0", nullptr, false},         {nullptr, nullptr, "wayland-0", false},
        {"xcb", nullptr, "wayland-0", true},     {"xcb", ":1", nullptr, false},
        {"wayland", ":0", nullptr, true},        {"wayland", nullptr, "wayland-0", false},
        {"offscreen", nullptr, nullptr, false},  {"vnc", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!NoDisplayReason(c.platform, c.x11, c.wayland).empty(), c.refused)
            << (c.platform ? c.platform : "(none)") << " " << (c.x11 ? c.x11 : "-") << " " << (c.wayland ? c.wayland : "-");
    }
}

// --help and --version answer without a display; without one the window says so in one line.
TEST(ProgramOptions, HelpVersionAndNoDisplayFromTheBinary) {
    // env -u removes the three variables, so the binary starts as if there were no display; 2>&1
    // folds its errors into the captured output.
    const std::string bare = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + KVL_WINDOW_PATH;
    const test::CliRun help = test::RunCommandLine(bare + " --help 2>&1");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_TRUE(test::Has(help, "usage: korvelin")) << help.out;
    const test::CliRun version = test::RunCommandLine(bare + " --version 2>&1");
    EXPECT_EQ(version.status, 0) << version.out;
    EXPECT_TRUE(test::Has(version, "Korvelin")) << version.out;
    const test::CliRun none = test::RunCommandLine(bare + " 2>&1");
    // Without a display the window exits with status 2 and exactly one line of output.
    EXPECT_EQ(none.status, 2) << none.out;
    EXPECT_EQ(none.out, "korvelin: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (use korvelin-cli without a display)\n");
}

}  // namespace
}  // namespace kvl
