// Any text as kvl32.ini: every value read is within its key's range, the window's place fits a
// screen, and what is written reads back the same.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    const IniFile ini = IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const Settings s = ReadSettings(ini);
    for (const SettingDef& d : SettingsReadOrder()) {
        if (const auto* m = std::get_if<int Settings::*>(&d.member)) {
            FUZZ_CHECK(d.range == OutOfRange::None || (s.*(*m) >= d.min && s.*(*m) <= d.max));
        }
    }
    const ScreenRect screens[] = {{0, 0, 1920, 1040}, {-1280, 0, 1280, 1024}};
    const ScreenRect fit = FitWindowToScreens({s.X, s.Y, s.Width, s.Height}, screens);
    FUZZ_CHECK(fit.width >= 1 && fit.width <= 1920 && fit.height >= 1 && fit.height <= 1040);
    IniFile out;
    WriteSettings(out, PrepareForWrite(s), LocalDateTime{});
    const Settings back = ReadSettings(IniFile::Parse(out.Text()));
    FUZZ_CHECK(back.X == s.X && back.Y == s.Y && back.Width == s.Width && back.Height == s.Height);
    FUZZ_CHECK(back.TimeOfRnd == s.TimeOfRnd && back.JmpInterval == s.JmpInterval);
    return 0;
}
