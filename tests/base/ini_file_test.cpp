/*
 * Tests IniFile, which parses text into sections and keys, looks values up, edits them in place
 * and saves to disk. Parsing skips a leading UTF-8 byte order mark, comments and lines without
 * '='. It trims names and values, compares section and key names without regard to case and strips
 * surrounding quotes. Set rewrites an existing key in its line and places a new key after its
 * section's last non-blank line. A new section goes at the end after a blank line, and all other
 * lines are kept.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>
#include "scratch_dir.h"

#include <filesystem>
#include <fstream>

namespace kvl {
namespace {

TEST(IniFile, ReadsWithProfileSemantics) {
    // Section names are trimmed too, so "[ ata port ]" is found as "ATA Port".
    const IniFile ini = IniFile::Parse(
        "\xEF\xBB\xBF; a comment\r\n"
        "[Setup]\r\n"
        "  BUSY Timeout = 20 \r\n"
        "this line is not a key\r\n"
        "bell=0\r\n"
        "Bell=1\r\n"
        "Name=\"quoted value\"\r\n"
        "[ ata port ]\n"
        "Channel=0\n"
        "[Setup]\n"
        "Late=1\n");
    EXPECT_EQ(ini.Get("setup", "busy timeout"), "20");
    EXPECT_EQ(ini.Get("SETUP", "Bell"), "0");  // the first key wins
    EXPECT_EQ(ini.Get("Setup", "Name"), "quoted value");
    EXPECT_EQ(ini.Get("ATA Port", "channel"), "0");
    EXPECT_EQ(ini.Get("Setup", "Late"), std::nullopt);  // only the first section of a name is read
    EXPECT_EQ(ini.Get("Setup", "this line is not a key"), std::nullopt);
    EXPECT_EQ(ini.Get("Missing", "X"), std::nullopt);
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse) {
    IniFile ini = IniFile::Parse(
        "; kept\n"
        "[Position]\n"
        "X=5\n"
        "garbage without equals\n"
        "Unknown Key=keep me\n"
        "\n"
        "[Other]\n"
        "A=1\n");
    ini.Set("position", "x", "10");
    ini.Set("Position", "Y", "11");
    // The newline in the value becomes a space, so the value stays on one line.
    ini.Set("Security", "Password", "line\nbreak");
    EXPECT_EQ(ini.Text(),
              "; kept\n"
              "[Position]\n"
              "X=10\n"
              "garbage without equals\n"
              "Unknown Key=keep me\n"
              "Y=11\n"
              "\n"
              "[Other]\n"
              "A=1\n"
              "\n"
              "[Security]\n"
              "Password=line break\n");
}

TEST(IniFile, MissingFileIsEmptyAndSaveRoundTrips) {
    const auto dir = test::ScratchDir("ini_file_test");
    IniFile ini = IniFile::Load(dir / "none.ini");
    EXPECT_EQ(ini.Text(), "");
    ini.Set("Setup", "LogDirName", "LOGS");
    ASSERT_TRUE(ini.Save(dir / "kvl32.ini"));
    EXPECT_EQ(IniFile::Load(dir / "kvl32.ini").Get("setup", "logdirname"), "LOGS");
    // After a successful Save, no kvl32.ini.tmp is left beside the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "kvl32.ini.tmp"));
    EXPECT_FALSE(ini.Save(dir / "no such folder" / "kvl32.ini"));  // silent failure, no throw
}

}  // namespace
}  // namespace kvl
