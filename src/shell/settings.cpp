/*
 * Describes each stored option as one table row (section, key, member pointer, type, range rule,
 * bounds, control) and drives both reading and writing from it. ReadSettings walks the rows in
 * order, parsing each key that is present into a fresh Settings, so anything missing or unparsable
 * keeps its default. WriteSettings looks rows up by member and writes keys in its own fixed order,
 * adding the caption and the date, which have no row. FitWindowToScreens is separate geometry that
 * the stored position passes through.
 */
#include "shell/settings.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <limits>

namespace kvl {

namespace {
using S = Settings;
using T = SettingType;
using R = OutOfRange;

// No desktop is wider or taller than this; within it no sum of two coordinates overflows.
constexpr int kPixelMax = 32767;

// The random-scan picker holds 1 minute to 23 h 59 min.
constexpr int kRndMin = 60, kRndMax = 23 * 3600 + 59 * 60;

// Row order is the read and apply order that SettingsReadOrder exposes. Clamp rows pull a value to
// the nearer bound, Default rows keep the previous value when it is out of range, and None rows
// have no bounds.
const SettingDef kRead[] = {
    // Desktop pixels; the window then fits the stored place to the screens it has.
    {"Position", "X", &S::X, T::Int, R::Clamp, -kPixelMax, kPixelMax, "TFm"},
    {"Position", "Y", &S::Y, T::Int, R::Clamp, -kPixelMax, kPixelMax, "TFm"},
    {"Position", "Height", &S::Height, T::Int, R::Clamp, 1, kPixelMax, "TFm"},
    {"Position", "Width", &S::Width, T::Int, R::Clamp, 1, kPixelMax, "TFm"},
    {"Position", "PageIndex", &S::PageIndex, T::Int, R::Default, 0, 5, "MainPage"},
    {"Common", "AutoInstallDriver", &S::AutoInstallDriver, T::Bool, R::None, 0, 0, ""},
    {"Setup", "BUSY Timeout", &S::BusyTimeout, T::Int, R::Clamp, 1, 60, "BSYTrack"},
    {"Setup", "DRQ Timeout", &S::DrqTimeout, T::Int, R::Clamp, 1, 60, "DRQTrack"},
    {"Setup", "DRDY Timeout", &S::DrdyTimeout, T::Int, R::Clamp, 1, 10, "DRDYTrack"},
    {"Setup", "All Sound", &S::AllSound, T::Bool, R::None, 0, 0, "SndChk"},
    {"Setup", "Bell", &S::Bell, T::Bool, R::None, 0, 0, "BellChk"},
    {"Setup", "RefreshLBA", &S::RefreshLBA, T::Bool, R::None, 0, 0, "lbasyncChk"},
    {"Setup", "SaveLogFile", &S::SaveLogFile, T::Bool, R::None, 0, 0, "LogSaveTofChk"},
    {"Setup", "SwapUpDn", &S::SwapUpDn, T::Bool, R::None, 0, 0, "SwapUpDnkeysChk"},
    {"Setup", "LogFileName", &S::LogFileName, T::String, R::None, 0, 0, "LogFileEdit"},
    {"Setup", "LogDirName", &S::LogDirName, T::String, R::None, 0, 0, "LogDirEdit"},
    {"Setup", "EnableBreakIntLoops", &S::EnableBreakIntLoops, T::Bool, R::None, 0, 0, "EnaBrkInCyclChk"},
    {"Setup", "NonDestr", &S::NonDestr, T::Bool, R::None, 0, 0, "NonDestrChk"},
    {"Setup", "PCI d-click", &S::PciDoubleClick, T::Bool, R::None, 0, 0, "PspDblChk"},
    {"Setup", "TR Key", &S::TrKey, T::String, R::None, 0, 0, ""},
    {"Scan", "Timer", &S::Timer, T::Int, R::Default, 0, 1, "RTChk"},
    {"Scan", "Reset between Loop", &S::ResetBetweenLoop, T::Bool, R::None, 0, 0, "ResBetwLoopScanChk"},
    {"Scan", "Reset after jump", &S::ResetAfterJump, T::Bool, R::None, 0, 0, "RstAftJmpChk"},
    {"Scan", "DontBlink", &S::DontBlink, T::Bool, R::None, 0, 0, "DontBlinkChk"},
    {"Scan", "CorrTimHDD", &S::CorrTimHDD, T::Bool, R::None, 0, 0, "CorrTimHDDChk"},
    {"Scan", "AutoRepJmp", &S::AutoRepJmp, T::Bool, R::None, 0, 0, "AutoRepQnChk"},
    {"Scan", "Jmp Interval", &S::JmpInterval, T::Int, R::Clamp, 20, 900, "QnRepTimeBox"},
    {"Scan", "Time of RND", &S::TimeOfRnd, T::Time, R::Clamp, kRndMin, kRndMax, "RndScTimeEdit"},
    {"ATA Checkboxes", "BinToFile", &S::BinToFile, T::Bool, R::None, 0, 0, "PassChk"},
    {"ATA Checkboxes", "Only EC", &S::OnlyEC, T::Bool, R::None, 0, 0, "PspOnlyECChk"},
    {"ATA Checkboxes", "+reset", &S::PlusReset, T::Bool, R::None, 0, 0, "PspplusRstChk"},
    {"ATA Checkboxes", "AllDev", &S::AllDev, T::Bool, R::None, 0, 0, "PCIAllDevChk"},
    {"ATA Checkboxes", "AltStat", &S::AltStat, T::Bool, R::None, 0, 0, "aschk"},
    {"ATA Checkboxes", "TermoCtrl", &S::TermoCtrl, T::Bool, R::None, 0, 0, "TermoCtrlBox"},
    {"ATA Checkboxes", "HPA Tmp", &S::HpaTmp, T::Bool, R::None, 0, 0, "HPATpChk"},
    {"ATA Checkboxes", "HPA Mb", &S::HpaMb, T::Bool, R::None, 0, 0, "HpaMbBox"},
    {"Hint", "Hints", &S::Hints, T::Bool, R::None, 0, 0, "HintChk"},
    {"SMART Checkboxes", "SaveBIN", &S::SmartSaveBin, T::Bool, R::None, 0, 0, "SmrtChkFileSave"},
    {"ATA Port", "Channel", &S::Channel, T::Int, R::Default, 0, 2, "PortBox"},
    {"ATA Port", "Enable PM", &S::EnablePM, T::Bool, R::None, 0, 0, ""},
    {"ATA Port", "CustomBase", &S::CustomBase, T::Int, R::Default, 0, 0xFFFF, ""},
    {"ATA Port", "CustomAlt", &S::CustomAlt, T::Int, R::Default, 0, 0xFFFF, ""},
    {"ATA Port", "Remember Primary", &S::RememberPrimary, T::Bool, R::None, 0, 0, "DntRmPcChk"},
    {"Seek", "Method", &S::SeekMethod, T::Int, R::Default, 0, 3, "SeekModeGrp"},
    {"Seek", "Timeout", &S::SeekTimeout, T::Int, R::Clamp, 5, 10000, "SeekTioEdit"},
    {"Security", "Method", &S::SecurityMethod, T::Int, R::Default, 0, 1, "PwdTypeGrp"},
    {"Security", "Level", &S::SecurityLevel, T::Int, R::Default, 0, 1, "PwdLevGrp"},
    {"Security", "Erase password", &S::ErasePassword, T::String, R::None, 0, 0, ""},
    {"Security", "Password", &S::Password, T::String, R::None, 0, 0, "PwdEdit"},
};

// Whole-string decimal parse. "+5" and "5" give 5, while "", "+", " 5", "5x" and numbers beyond
// int give nullopt. A leading plus is dropped because from_chars accepts only a minus sign, and
// the end pointer must reach the end of the text.
std::optional<int> ParseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Every member WriteSettings passes in has a row in kRead, so this yields its section and key.
const SettingDef& Def(SettingMember m) { return *FindSetting(m); }

// A missing key leaves the member untouched. Otherwise the visitor dispatches on the member
// pointer's type held in the variant, and int members also consult d.type to pick the time parser.
void ReadOne(const IniFile& ini, const SettingDef& d, Settings& s) {
    const std::optional<std::string> raw = ini.Get(d.section, d.key);
    if (!raw) return;
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::string Settings::*>) {
                s.*member = *raw;
            } else if constexpr (std::is_same_v<M, bool Settings::*>) {
                // Booleans are stored as integers: "0" reads as false, any other integer such as
                // "2" or "-1" reads as true, and non-numeric text keeps the default.
                if (const auto v = ParseInt(*raw)) s.*member = *v != 0;
            } else {
                std::optional<int> v = d.type == T::Time ? ParseLongTime(*raw) : ParseInt(*raw);
                if (!v) return;
                // Clamp example: a Jmp Interval of "5" becomes 20 and "5000" becomes 900. Default
                // example: a Channel of "7" is outside 0..2 and is dropped, so Channel stays 1.
                if (d.range == R::Clamp) v = std::clamp(*v, d.min, d.max);
                else if (d.range == R::Default && (*v < d.min || *v > d.max)) return;
                s.*member = *v;
            }
        },
        d.member);
}

// Strings are written verbatim, booleans as "1" or "0", time ints through TimeSettingText and
// other ints as decimal text, which is the same form ReadOne parses back.
void WriteOne(IniFile& ini, const char* section, const char* key, const SettingMember& m, const Settings& s) {
    const SettingDef* d = FindSetting(m);
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::string Settings::*>) {
                ini.Set(section, key, s.*member);
            } else if constexpr (std::is_same_v<M, bool Settings::*>) {
                ini.Set(section, key, s.*member ? "1" : "0");
            } else if (d && d->type == T::Time) {
                ini.Set(section, key, TimeSettingText(s.*member));
            } else {
                ini.Set(section, key, std::to_string(s.*member));
            }
        },
        m);
}
}  // namespace

std::span<const SettingDef> SettingsReadOrder() { return kRead; }

// Linear search. Variant equality needs both the same alternative and the same member pointer, so
// the first row bound to that member is returned; a member with no row gives nullptr.
const SettingDef* FindSetting(SettingMember member) {
    for (const SettingDef& d : kRead) {
        if (d.member == member) return &d;
    }
    return nullptr;
}

Settings ReadSettings(const IniFile& ini) {
    Settings s;
    for (const SettingDef& d : kRead) ReadOne(ini, d, s);
    return s;
}

// Takes the record by value and returns the adjusted copy, so the caller's record is left as it
// was.
Settings PrepareForWrite(Settings s) {
    if (s.RememberPrimary && s.Channel == 0) s.Channel = 1;
    if (s.SeekMethod == 3) s.SeekMethod = 0;
    return s;
}

std::string TimeSettingText(int seconds) { return LongTimeText(seconds); }

// Picks the screen with the largest overlap area. With no overlap at all, the first screen is kept
// and best stays 0, which selects the centring branch.
ScreenRect FitWindowToScreens(const ScreenRect& window, std::span<const ScreenRect> screens) {
    if (screens.empty()) return window;
    // In 64 bits: a stored value near the int limits must not overflow a sum.
    const auto overlap = [&](const ScreenRect& s) {
        // These are the edges of the window's intersection with the screen; an empty intersection
        // gives r <= l or b <= t and an area of 0.
        const int64_t l = std::max<int64_t>(window.x, s.x);
        const int64_t r = std::min(int64_t{window.x} + window.width, int64_t{s.x} + s.width);
        const int64_t t = std::max<int64_t>(window.y, s.y);
        const int64_t b = std::min(int64_t{window.y} + window.height, int64_t{s.y} + s.height);
        return r > l && b > t ? (r - l) * (b - t) : int64_t{0};
    };
    const ScreenRect* screen = &screens.front();
    int64_t best = 0;
    for (const ScreenRect& s : screens) {
        // A later screen must overlap strictly more to win, so ties stay with the earlier screen.
        if (const int64_t area = overlap(s); area > best) {
            best = area;
            screen = &s;
        }
    }
    const ScreenRect& s = *screen;
    // This is the room left for the inside once the frame is taken off, never below 1 so the
    // clamps below keep a valid range. For example, a 1920 x 1080 screen gives 1910 x 1040.
    const int roomWidth = std::max(1, s.width - kFrameAllowance.width);
    const int roomHeight = std::max(1, s.height - kFrameAllowance.height);
    ScreenRect fit;
    fit.width = std::clamp(window.width, 1, roomWidth);
    fit.height = std::clamp(window.height, 1, roomHeight);
    // Centring example: window {2000, 100, 750, 525} against the single screen {0, 0, 1920, 1080}
    // overlaps nothing, so x = (1920 - 750 - 10) / 2 = 580 and y = (1080 - 525 - 40) / 2 = 257.
    if (best == 0) {
        fit.x = static_cast<int>(s.x + (int64_t{s.width} - fit.width - kFrameAllowance.width) / 2);
        fit.y = static_cast<int>(s.y + (int64_t{s.height} - fit.height - kFrameAllowance.height) / 2);
        return fit;
    }
    // A window that had to shrink goes to the screen's top-left corner, where its size plus the
    // frame fits inside the screen.
    if (fit.width != window.width || fit.height != window.height) {
        fit.x = s.x;
        fit.y = s.y;
        return fit;
    }
    constexpr int kKeepVisible = 100;  // of the width
    constexpr int kTitleHeight = 30;   // the top strip a window is moved by stays on the screen
    // Example on a 1920 x 1080 screen at 0,0 with a 750-wide window: x may range from -650 to 1820
    // and y from 0 to 1050, so a stored x of 1900 comes back as 1820.
    const int64_t keep = std::min(kKeepVisible, fit.width);
    const int64_t xLow = int64_t{s.x} - fit.width + keep, xHigh = int64_t{s.x} + s.width - keep;
    const int64_t yLow = s.y, yHigh = int64_t{s.y} + s.height - std::min(kTitleHeight, fit.height);
    // std::clamp needs low <= high. Taking the larger of the two bounds keeps that true on a
    // screen whose width plus the window's width is under twice the kept strip.
    fit.x = static_cast<int>(std::clamp<int64_t>(window.x, xLow, std::max(xLow, xHigh)));
    fit.y = static_cast<int>(std::clamp<int64_t>(window.y, yLow, yHigh));
    return fit;
}

// Works on a copy so that replacing the password changes only what is written. Each put writes its
// member under the section and key of the member's row.
void WriteSettings(IniFile& ini, const Settings& in, const LocalDateTime& today) {
    Settings s = in;
    s.Password = std::string(kPasswordPlaceholder);  // the user's password never reaches the disk
    auto put = [&](SettingMember m) {
        const SettingDef& d = Def(m);
        WriteOne(ini, d.section, d.key, m, s);
    };
    put(&S::X);
    put(&S::Y);
    put(&S::Height);
    put(&S::Width);
    // Name and LastDate have no row and are set directly. AutoInstallDriver and Enable PM have
    // rows but are not written here.
    ini.Set("Position", "Name", s.Name);
    put(&S::PageIndex);
    for (SettingMember m : {SettingMember(&S::BusyTimeout), SettingMember(&S::DrqTimeout),
                            SettingMember(&S::DrdyTimeout), SettingMember(&S::AllSound), SettingMember(&S::Bell),
                            SettingMember(&S::RefreshLBA), SettingMember(&S::EnableBreakIntLoops),
                            SettingMember(&S::NonDestr), SettingMember(&S::SwapUpDn),
                            SettingMember(&S::PciDoubleClick), SettingMember(&S::SaveLogFile),
                            SettingMember(&S::LogFileName), SettingMember(&S::LogDirName)}) {
        put(m);
    }
    ini.Set("Setup", "LastDate", ShortDateText(today));
    put(&S::TrKey);
    // Keys are emitted in this list's order, which differs from the read order: ResetAfterJump
    // comes last, after the Security keys.
    for (SettingMember m : {SettingMember(&S::Timer), SettingMember(&S::ResetBetweenLoop),
                            SettingMember(&S::DontBlink), SettingMember(&S::CorrTimHDD),
                            SettingMember(&S::AutoRepJmp), SettingMember(&S::JmpInterval),
                            SettingMember(&S::TimeOfRnd), SettingMember(&S::BinToFile), SettingMember(&S::OnlyEC),
                            SettingMember(&S::PlusReset), SettingMember(&S::AllDev), SettingMember(&S::AltStat),
                            SettingMember(&S::TermoCtrl), SettingMember(&S::HpaTmp), SettingMember(&S::HpaMb),
                            SettingMember(&S::Hints), SettingMember(&S::SmartSaveBin), SettingMember(&S::Channel),
                            SettingMember(&S::CustomBase), SettingMember(&S::CustomAlt),
                            SettingMember(&S::RememberPrimary), SettingMember(&S::SeekMethod),
                            SettingMember(&S::SeekTimeout), SettingMember(&S::SecurityMethod),
                            SettingMember(&S::SecurityLevel), SettingMember(&S::ErasePassword),
                            SettingMember(&S::Password),
                            SettingMember(&S::ResetAfterJump)}) {
        put(m);
    }
}

}  // namespace kvl
