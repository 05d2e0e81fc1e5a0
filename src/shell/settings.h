#pragma once
// The settings record kept in kvl32.ini: every stored option with its default, how each key is
// read (malformed -> default, out of a control's range -> clamped, a missing item -> default)
// and written (the order and special rules of the close). The window applies the record in
// SettingsReadOrder() through its controls' handlers and fills it from them at close.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ata/ata_channel.h"
#include "base/ini_file.h"
#include "base/local_time.h"
#include "shell/program_title.h"

namespace kvl {

// The word the password box starts with, and the only text ever stored under Security/Password.
inline constexpr std::string_view kPasswordPlaceholder = "password";
inline constexpr std::string_view kSettingsFileName = "kvl32.ini";

struct Settings {
    // Position
    int X = 10, Y = 10, Height = 525, Width = 750;
    int PageIndex = 0;                 // MainPage, 6 pages
    std::string Name = kProgramTitle;  // the caption; written only
    // Common
    bool AutoInstallDriver = false;    // read only; the port-access grant installs the driver first (Windows)
    // Setup
    int BusyTimeout = kDefaultBsyPosition, DrqTimeout = kDefaultDrqPosition,
        DrdyTimeout = kDefaultDrdyPosition;  // slider positions
    bool AllSound = true, Bell = true, RefreshLBA = false, SaveLogFile = true, SwapUpDn = false;
    std::string LogFileName = "eventlog.txt", LogDirName = "LOGS";
    bool EnableBreakIntLoops = false, NonDestr = false, PciDoubleClick = true;
    std::string TrKey;                 // the "TR" vendor key; empty: button disabled
    // Scan
    int Timer = 0;                     // RTChk item
    bool ResetBetweenLoop = true, ResetAfterJump = false, DontBlink = false, CorrTimHDD = true, AutoRepJmp = true;
    int JmpInterval = 50;              // ms
    int TimeOfRnd = 600;               // seconds
    // ATA Checkboxes
    bool BinToFile = false, OnlyEC = false, PlusReset = false, AllDev = false, AltStat = true, TermoCtrl = true,
         HpaTmp = false, HpaMb = false;
    // Hint, SMART Checkboxes
    bool Hints = false, SmartSaveBin = true;
    // ATA Port
    int Channel = 1;                   // PortBox item
    bool EnablePM = false;             // read only
    int CustomBase = 0xD400, CustomAlt = 0xD802;
    bool RememberPrimary = true;       // DntRmPcChk "Don't remember Primary chan."
    // Seek
    int SeekMethod = 0, SeekTimeout = 100;
    // Security
    int SecurityMethod = 1, SecurityLevel = 0;
    std::string Password = std::string(kPasswordPlaceholder);
    // The four-letter password the Erase button sets on the drive before it erases.
    std::string ErasePassword = "kvle";
};

enum class SettingType : uint8_t { Int, Bool, String, Time };
// What a value outside [min, max] becomes: clamped (sliders, spin boxes) or the default (item
// indexes, ports).
enum class OutOfRange : uint8_t { None, Clamp, Default };

using SettingMember = std::variant<int Settings::*, bool Settings::*, std::string Settings::*>;

struct SettingDef {
    const char* section;
    const char* key;
    SettingMember member;
    SettingType type;
    OutOfRange range = OutOfRange::None;
    int min = 0, max = 0;
    const char* control = "";  // the form name it is applied to ("" for a program value)
};

// Every key in the order it is read (and applied) at start-up.
std::span<const SettingDef> SettingsReadOrder();
// The def of a member, for a window that looks one up.
const SettingDef* FindSetting(SettingMember member);

// Reads every key; missing or malformed values keep the defaults of Settings{}.
Settings ReadSettings(const IniFile& ini);

// The close's special rules: a primary channel is stored as the secondary while "Don't remember
// Primary chan." is checked; the caption-less fourth seek mode goes back to the first (the
// window sets SeekModeGrp from the returned record).
Settings PrepareForWrite(Settings s);
// Writes every key in the close's order. The password box is never stored: the key gets the
// placeholder word. Call PrepareForWrite first.
void WriteSettings(IniFile& ini, const Settings& s, const LocalDateTime& today);

std::string TimeSettingText(int seconds);  // "0:10:00"

// A window's place, or a screen's available area, in desktop pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};
// The stored window geometry (the inside of the window) fitted to the screens: on the screen it
// overlaps most. A window that overlaps no screen is centred on the first; one larger than its
// screen with the window frame (kFrameAllowance) is made that small and put at the screen's corner,
// whole on it; any other keeps its place as long as its top strip (30 pixels, where it is grabbed)
// and at least 100 pixels of its width are on the screen. No screens: unchanged.
inline constexpr ScreenRect kFrameAllowance{0, 0, 10, 40};  // the frame's width and height beyond the inside
ScreenRect FitWindowToScreens(const ScreenRect& window, std::span<const ScreenRect> screens);

}  // namespace kvl
