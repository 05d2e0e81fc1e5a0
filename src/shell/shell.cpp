/*
 * Implements the handlers the window calls. Construction connects the shell's log to the ATA
 * context and the log file. The non-destructive switch updates primary permission and reports
 * which destructive items to move back. At close, the shell-owned values are gathered into a
 * Settings record and written to the settings file.
 */
#include "shell/shell.h"

#include <sys/utsname.h>

#include <cstdio>

namespace kvl {

Shell::Shell(AtaContext& a, TimeSource& t)
    : ata(a), time(t), log(t), speaker(sound, nullptr, a.clock, a.ui), channel(a, app.Primary) {
    ata.log = &log;
    log.SetLogFile(&logFile);
    logFile.SetEnabled(settings.SaveLogFile);
    logFile.SetNameText(settings.LogFileName);
}

NonDestructiveChange Shell::OnNonDestrChk(bool checked, DestructiveItems current) {
    app.NonDestructive = checked;
    NonDestructiveChange c;
    c.destructiveEnabled = !checked;
    // Checking moves any selected destructive item back to item 0. Unchecking restores primary
    // access only when it is enabled.
    if (checked) {
        app.Primary.PrimaryAllowed = false;
        if (current.seekMode == kSeekModeDestructive) c.seekModeItem = 0;
        if (current.scanRw == kScanRwWrite) c.scanRwItem = 0;
        if (current.remap == kRemapErase) c.remapItem = 0;
    } else {
        app.Primary.PrimaryAllowed = app.Primary.PrimaryEnabled;
    }
    // Runs after PrimaryAllowed is updated, so the channel selection sees the new permission.
    channel.OnPermissionChanged();
    return c;
}

LedRepaint Shell::OnIndicatorTick() {
    // With no port space, an empty repaint is returned and the last register values are kept.
    if (!ata.io) return {};
    return leds.Update(*ata.io, ata.ch);
}

std::string Shell::StartLine(double cpuMHz, const std::string& kernelRelease) {
    char mhz[32];
    std::snprintf(mhz, sizeof mhz, "%.2f", cpuMHz);
    return std::string("Starting ") + kProgramTitle + ", CPU frequency: " + mhz + " MHz, Linux " + kernelRelease +
           " found.";
}

Settings Shell::CollectSettings(Settings s) const {
    s.BusyTimeout = sliders.bsy;
    s.DrqTimeout = sliders.drq;
    s.DrdyTimeout = sliders.drdy;
    s.AllSound = sound.allSound.load();
    s.Bell = sound.bell.load();
    s.SaveLogFile = logFile.Enabled();
    s.LogFileName = logFile.NameText();
    s.LogDirName = logDirText;
    s.EnableBreakIntLoops = app.BreakInnerLoops.load();
    s.NonDestr = app.NonDestructive;
    s.Hints = app.Hints;
    s.Timer = timerItem;
    s.TrKey = trKey;
    s.ErasePassword = erasePassword;
    const ChannelControls& c = channel.Controls();
    s.AltStat = c.altStatus;
    s.Channel = c.portItem;
    s.CustomBase = c.CustomBase;
    s.CustomAlt = c.CustomAlt;
    return s;
}

// PrepareForWrite is applied here, so callers pass the record as collected. The file is loaded
// before it is written, and the result of Save is returned.
bool Shell::SaveSettings(const Settings& s) {
    IniFile ini = IniFile::Load(paths.SettingsFile);
    WriteSettings(ini, PrepareForWrite(s), time.Now());
    return ini.Save(paths.SettingsFile);
}

std::string KernelRelease() {
    utsname u{};
    if (uname(&u) != 0) return "?";
    return u.release;
}

}  // namespace kvl
