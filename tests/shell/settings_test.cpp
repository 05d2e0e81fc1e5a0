/*
 * These tests cover the settings layer. ReadSettings turns an IniFile into a Settings record,
 * checking each key against the range in one definition table. Malformed or unknown values revert
 * to a default, while numbers out of range are clamped or reverted. PrepareForWrite applies the
 * rules used on close, WriteSettings writes the keys in the table's order, unknown keys are kept,
 * and the password is replaced with a placeholder. FitWindowToScreens moves and shrinks a stored
 * window rectangle so that it fits the screens it is given.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(Settings, MissingFileGivesTheDefaults) {
    const Settings s = ReadSettings(IniFile{});
    EXPECT_EQ(s.X, 10);
    EXPECT_EQ(s.Y, 10);
    EXPECT_EQ(s.Width, 750);
    EXPECT_EQ(s.Height, 525);
    EXPECT_EQ(s.PageIndex, 0);
    EXPECT_EQ(s.BusyTimeout, 15);
    EXPECT_EQ(s.DrqTimeout, 10);
    EXPECT_EQ(s.DrdyTimeout, 2);
    EXPECT_EQ(s.Channel, 1);
    // The port defaults are D400h and D802h.
    EXPECT_EQ(s.CustomBase, 54272);
    EXPECT_EQ(s.CustomAlt, 55298);
    EXPECT_EQ(s.TimeOfRnd, 600);
    EXPECT_EQ(s.SeekTimeout, 100);
    EXPECT_EQ(s.Password, kPasswordPlaceholder);
    EXPECT_TRUE(s.TrKey.empty());
}

// One stored text per row: what the record holds after reading it.
TEST(Settings, EachStoredValueIsReadValidatedAndClamped) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* text;
        SettingMember member;
        std::variant<int, bool, std::string> want;
    };
    using S = Settings;
    // Section and key names match regardless of case. Malformed text and list indexes with no
    // matching item fall back to the default, while numbers out of range are clamped. Times read
    // as h:mm:ss or h:mm, so 1:30:00 gives 5400 s and 0:05 gives 300 s, and anything under a
    // minute is raised to 60 s.
    const Case cases[] = {
        {"slider in range", "setup", "busy timeout", "20", &S::BusyTimeout, 20},
        {"slider clamped high", "Setup", "DRDY Timeout", "20", &S::DrdyTimeout, 10},
        {"slider clamped low", "Setup", "DRQ Timeout", "-3", &S::DrqTimeout, 1},
        {"malformed integer", "Setup", "DRQ Timeout", "12abc", &S::DrqTimeout, 10},
        {"missing page", "Position", "PageIndex", "6", &S::PageIndex, 0},
        {"page", "Position", "PageIndex", "4", &S::PageIndex, 4},
        {"missing channel item", "ATA Port", "Channel", "3", &S::Channel, 1},
        {"channel", "ATA Port", "Channel", "0", &S::Channel, 0},
        {"missing seek mode", "Seek", "Method", "-1", &S::SeekMethod, 0},
        {"missing security type", "Security", "Method", "2", &S::SecurityMethod, 1},
        {"spin box clamped", "Scan", "Jmp Interval", "5", &S::JmpInterval, 20},
        {"seek time-out clamped", "Seek", "Timeout", "99999", &S::SeekTimeout, 10000},
        {"port beyond 16 bits", "ATA Port", "CustomBase", "70000", &S::CustomBase, 54272},
        {"decimal port", "ATA Port", "CustomAlt", "888", &S::CustomAlt, 888},
        {"time", "Scan", "Time of RND", "1:30:00", &S::TimeOfRnd, 5400},
        {"time without seconds", "Scan", "Time of RND", "0:05", &S::TimeOfRnd, 300},
        {"not a time", "Scan", "Time of RND", "abc", &S::TimeOfRnd, 600},
        {"time below a minute", "Scan", "Time of RND", "0:00:10", &S::TimeOfRnd, 60},
        {"boolean non-zero", "Setup", "All Sound", "2", &S::AllSound, true},
        {"boolean zero", "Setup", "Bell", "0", &S::Bell, false},
        {"boolean malformed", "ATA Checkboxes", "AltStat", "yes", &S::AltStat, true},
        {"string with blanks", "Setup", "LogDirName", "my logs", &S::LogDirName, std::string("my logs")},
        {"password read as usual", "Security", "Password", "secret", &S::Password, std::string("secret")},
        {"erase password", "Security", "Erase password", "wxyz", &S::ErasePassword, std::string("wxyz")},
        {"vendor key", "Setup", "TR Key", "01 02 03 04 05", &S::TrKey, std::string("01 02 03 04 05")},
        // A size no desktop has would make the window allocate gigabytes; a place near the int
        // limit would overflow the window's rectangle.
        {"width beyond any desktop", "Position", "Width", "2147483647", &S::Width, 32767},
        {"height beyond any desktop", "Position", "Height", "2147483647", &S::Height, 32767},
        {"no height", "Position", "Height", "0", &S::Height, 1},
        {"x near the int limit", "Position", "X", "2147483647", &S::X, 32767},
        {"y near the int limit", "Position", "Y", "-2147483648", &S::Y, -32767},
        {"x beyond int", "Position", "X", "99999999999", &S::X, 10},
        {"off-screen place kept for the window to fit", "Position", "X", "-200", &S::X, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.Set(c.section, c.key, c.text);
        const Settings s = ReadSettings(ini);
        // The value type comes from the member pointer, so want must hold that same alternative or
        // std::get throws.
        std::visit(
            [&](auto member) {
                using V = std::remove_cvref_t<decltype(s.*member)>;
                EXPECT_EQ(s.*member, std::get<V>(c.want));
            },
            c.member);
    }
}

// Every number of the file is checked against a range in the one table: none passes unchecked.
TEST(Settings, EveryNumericKeyHasARange) {
    for (const SettingDef& d : SettingsReadOrder()) {
        // Only integer and time keys carry ranges; other types are skipped.
        if (d.type != SettingType::Int && d.type != SettingType::Time) continue;
        EXPECT_NE(d.range, OutOfRange::None) << d.section << "/" << d.key;
        EXPECT_LE(d.min, d.max) << d.section << "/" << d.key;
    }
}

TEST(Settings, WindowPlaceFitsTheScreens) {
    using R = ScreenRect;
    // The expected sizes are 10 pixels narrower and 40 pixels shorter than the screen: 1920x1040
    // allows 1910x1000, and centring 750x525 in that gives (580, 237).
    const R one[] = {{0, 0, 1920, 1040}};
    // The second screen starts at x 1920 and y -200, so a window of height 2000 placed there is
    // cut to 1024 - 40 = 984.
    const R two[] = {{0, 0, 1920, 1040}, {1920, -200, 1280, 1024}};
    // 683x384 allows 673x344.
    const R small[] = {{0, 0, 683, 384}};
    struct Case {
        const char* name;
        R stored;
        std::span<const R> screens;
        R want;
    } cases[] = {
        {"on the screen: unchanged", {10, 10, 750, 525}, one, {10, 10, 750, 525}},
        {"larger than the screen: made as large, whole on it", {0, 0, 32767, 32767}, one, {0, 0, 1910, 1000}},
        {"at scale 2 on 1366x768", {10, 10, 750, 525}, small, {0, 0, 673, 344}},
        {"right of every screen: centred", {32767, 10, 750, 525}, one, {580, 237, 750, 525}},
        {"above and left of every screen: centred", {-900, -700, 750, 525}, one, {580, 237, 750, 525}},
        {"partly above the screen", {10, -300, 750, 525}, one, {10, 0, 750, 525}},
        {"partly below the screen", {10, 1020, 750, 525}, one, {10, 1010, 750, 525}},
        {"partly left: 100 pixels stay", {-700, 10, 750, 525}, one, {-650, 10, 750, 525}},
        {"mostly on the second screen", {3000, 0, 750, 525}, two, {3000, 0, 750, 525}},
        {"second screen, too tall for it", {2000, -200, 800, 2000}, two, {1920, -200, 800, 984}},
        {"overlapping no screen: centred on the first", {1000, -150, 750, 100}, two, {580, 450, 750, 100}},
        {"no screens: as stored", {5, 6, 7, 8}, {}, {5, 6, 7, 8}},
        {"int limits", {2147483647, -2147483647, 2147483647, 2147483647}, one, {0, 0, 1910, 1000}},
    };
    // The rectangle is compared whole, so position and size must both match.
    for (const Case& c : cases) {
        EXPECT_EQ(FitWindowToScreens(c.stored, c.screens), c.want) << c.name;
    }
}

TEST(Settings, ReadOrderFollowsTheFileLayoutAndEveryKeyIsKnown) {
    const auto order = SettingsReadOrder();
    EXPECT_STREQ(order.front().key, "X");
    EXPECT_STREQ(order.back().key, "Password");
    // "Reset after jump" is read right after "Reset between Loop", though written last.
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        if (std::string(order[i].key) == "Reset between Loop") {
            EXPECT_STREQ(order[i + 1].key, "Reset after jump");
        }
    }
    // FindSetting returns null for members that are written but never read.
    EXPECT_NE(FindSetting(&Settings::NonDestr), nullptr);
    EXPECT_EQ(FindSetting(&Settings::Name), nullptr);  // written only
}

TEST(Settings, RoundTripKeepsUnknownKeysAndAppliesTheCloseRules) {
    // The text mixes a malformed value, a custom key, a foreign section and a caption-less seek
    // method, so one pass covers the reading rules, the close rules and the keeping of unknown
    // content.
    IniFile ini = IniFile::Parse(
        "[Position]\n"
        "X=120\n"
        "Y=-5\n"
        "[Setup]\n"
        "DRQ Timeout=not a number\n"
        "My Own Key=stays\n"
        "[ATA Port]\n"
        "Channel=0\n"
        "Enable PM=1\n"
        "CustomBase=57344\n"
        "[Seek]\n"
        "Method=3\n"
        "[Security]\n"
        "Password=hunter22\n"
        "[Foreign]\n"
        "A=1\n");
    Settings s = ReadSettings(ini);
    // "not a number" falls back to 10, and that default is the value written back.
    EXPECT_EQ(s.DrqTimeout, 10);
    EXPECT_EQ(s.Channel, 0);
    EXPECT_TRUE(s.EnablePM);
    EXPECT_EQ(s.Password, "hunter22");
    s.Password = "typed by the user";

    const Settings w = PrepareForWrite(s);
    EXPECT_EQ(w.Channel, 1);     // "Don't remember Primary chan." is checked by default
    EXPECT_EQ(w.SeekMethod, 0);  // the caption-less fourth mode is not kept
    WriteSettings(ini, w, LocalDateTime{2026, 12, 12, 23, 0, 0});

    const std::string text = ini.Text();
    EXPECT_NE(text.find("My Own Key=stays"), std::string::npos);
    EXPECT_NE(text.find("[Foreign]\nA=1"), std::string::npos);
    // Enable PM is not among the written keys, so its line survives as read.
    EXPECT_NE(text.find("Enable PM=1"), std::string::npos);  // not written, still there
    // Neither the stored password nor the typed one reaches the file; only the placeholder does.
    EXPECT_EQ(text.find("hunter22"), std::string::npos);
    EXPECT_EQ(text.find("typed by the user"), std::string::npos);
    EXPECT_EQ(ini.Get("Security", "Password"), std::string(kPasswordPlaceholder));
    EXPECT_EQ(ini.Get("Position", "X"), "120");
    EXPECT_EQ(ini.Get("Position", "Y"), "-5");
    EXPECT_EQ(ini.Get("Position", "Name"), "Korvelin 4.0");
    EXPECT_EQ(ini.Get("Setup", "DRQ Timeout"), "10");
    EXPECT_EQ(ini.Get("Setup", "LastDate"), "12.12.2026");
    EXPECT_EQ(ini.Get("ATA Port", "Channel"), "1");
    EXPECT_EQ(ini.Get("ATA Port", "CustomBase"), "57344");
    EXPECT_EQ(ini.Get("ATA Port", "CustomAlt"), "55298");
    EXPECT_EQ(ini.Get("Seek", "Method"), "0");
    // The 600 s default is written in h:mm:ss form.
    EXPECT_EQ(ini.Get("Scan", "Time of RND"), "0:10:00");
    // Keys outside the write table are not created.
    EXPECT_FALSE(ini.Get("Common", "AutoInstallDriver").has_value());

    // The written file reads back to the written record.
    const Settings back = ReadSettings(IniFile::Parse(text));
    EXPECT_EQ(back.Channel, 1);
    EXPECT_EQ(back.CustomBase, 57344);
    EXPECT_EQ(back.X, 120);
    EXPECT_EQ(back.TimeOfRnd, 600);

    // With "Don't remember Primary chan." unchecked the primary item is kept.
    s.RememberPrimary = false;
    EXPECT_EQ(PrepareForWrite(s).Channel, 0);
}

TEST(Settings, CloseWritesTheKeysInItsOrder) {
    IniFile ini;
    WriteSettings(ini, Settings{}, LocalDateTime{});
    const std::string text = ini.Text();
    auto at = [&](const char* line) {
        const size_t p = text.find(line);
        EXPECT_NE(p, std::string::npos) << line;
        return p;
    };
    // Each comparison finds the first occurrence of a line in the written text, so these checks
    // follow the write order.
    EXPECT_LT(at("[Position]"), at("Name=Korvelin 4.0"));
    EXPECT_LT(at("Name=Korvelin 4.0"), at("PageIndex=0"));
    EXPECT_LT(at("EnableBreakIntLoops=0"), at("NonDestr=0"));
    EXPECT_LT(at("SaveLogFile=1"), at("LogFileName=eventlog.txt"));
    // "Reset after jump", written last, joins the end of the Scan section written before.
    EXPECT_LT(at("Time of RND=0:10:00"), at("Reset after jump=0"));
    EXPECT_LT(at("Reset after jump=0"), at("[ATA Checkboxes]"));
}

}  // namespace
}  // namespace kvl
