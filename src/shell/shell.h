#pragma once
// The application shell's state: one context object that owns the event log, the log file, the
// sounds, the register indicators, the sliders, the channel selection, the Setup page's
// switches, the paths and the settings record. The window binds its controls to the handlers
// here; the tests drive them directly.
//
// How the window binds (each control's handler calls the shell, then shows what it returns):
//   StringLog        a table model over `log` (RowCount/Row, LogObserver for changes); kind-4
//                    rows have error=true (message red); pop-up menu: select all in the view,
//                    log.CopyText(selected rows) to the clipboard, log.Clear(),
//                    log.SaveToFile(path, caption, ShortDateText(time.Now()))
//   RzBitBtn1        OnClearFile()
//   LogSaveTofChk    OnLogSaveToFile; LogFileEdit OnLogFileEdit (and logFile.onNameCleaned
//                    puts the cleaned text back); LogDirEdit OnLogDirEdit
//   SndChk/AltSndChk/BellChk   OnSndChk/OnAltSndChk/OnBellChk -> the three boxes' states
//   BSYTrack/DRQTrack/DRDYTrack  OnBsyTrack/OnDrqTrack/OnDrdyTrack -> the label text
//   IndTimer (20 ms) OnIndicatorTick() -> LedRepaint: StRegL/ErRegL texts and colours by name
//   Button1 ("TR")   enabled = TrButtonEnabled(trKey); click: RunTrCommands(ata, channel owner, key)
//   NonDestrChk      OnNonDestrChk(checked, current items) -> enable states and group moves
//   EnaBrkInCyclChk, HintChk, RTChk  OnEnaBrkInCyclChk, OnHintChk, OnTimerItem
//   PortBox, BasePortEdit, AltPortEdit, slavechk, aschk, biglbaChk, PCI rows  `channel`
//                    (ChannelSelection), then show channel.Controls(); all disabled while
//                    ChannelControlsEnabled(workerAlive) is false
//   start-up         RunStartup(shell, host, options) before the window is shown
//   close            RequestClose(channel owner, shell, host, close later)
#include <atomic>
#include <string>

#include "ata/ata_channel.h"
#include "ata/channel_selection.h"
#include "base/local_time.h"
#include "base/log_file.h"
#include "base/log_model.h"
#include "shell/register_leds.h"
#include "shell/program_title.h"
#include "shell/settings.h"
#include "shell/shell_paths.h"
#include "shell/sliders.h"
#include "shell/sound.h"

namespace kvl {

// The Setup page's program-wide switches.
struct AppSwitches {
    PrimaryPermission Primary;              // "Enable PM" and non-destructive mode
    std::atomic<bool> BreakInnerLoops{false};  // EnaBrkInCyclChk, read by the workers
    bool NonDestructive = false;            // NonDestrChk
    bool Hints = false;                     // HintChk
};

// The items of the three groups that hold a destructive choice, as the window shows them.
struct DestructiveItems {
    int seekMode = 0;  // SeekModeGrp: item 3 (caption-less) is destructive
    int scanRw = 0;    // ScanRWGrp: item 2 "write"
    int remap = 0;     // ScRemapGroup: item 2 "Erase"
};
inline constexpr int kSeekModeDestructive = 3, kScanRwWrite = 2, kRemapErase = 2;

// What the window does after NonDestrChk changed.
struct NonDestructiveChange {
    // Enabled state of SeekModeGrp item 3, PwdEraseBtn, ScanRWGrp item 2 and ScRemapGroup item 2.
    bool destructiveEnabled = true;
    // >= 0: put the group on this item, running its click handler (a selected destructive item
    // must not stay in force while it is disabled).
    int seekModeItem = -1, scanRwItem = -1, remapItem = -1;
};

class Shell {
public:
    // `ata` gets the shell's log as its log. `time` stamps the log rows.
    Shell(AtaContext& ata, TimeSource& time);

    AtaContext& ata;
    TimeSource& time;
    LogModel log;
    LogFile logFile;
    SoundSwitches sound;
    Speaker speaker;
    RegisterLeds leds;
    SliderState sliders;
    AppSwitches app;
    ChannelSelection channel;
    ShellPaths paths;
    Settings settings;           // as read at start-up; the window's own keys are kept here
    std::string logDirText = "LOGS";  // LogDirEdit
    std::string trKey;           // the "TR" vendor key setting
    std::string erasePassword = Settings{}.ErasePassword;  // the Erase button's password setting
    int timerItem = 0;           // RTChk
    bool startupComplete = false;  // the settings are written only after a complete start-up

    // Control handlers. Each returns what the window shows afterwards where that is not
    // simply the control's own new state.
    SoundSwitches::View OnSndChk(bool checked) { return sound.OnSndChk(checked); }
    SoundSwitches::View OnAltSndChk(bool checked) { return sound.OnAltSndChk(checked); }
    SoundSwitches::View OnBellChk(bool checked) { return sound.OnBellChk(checked); }
    std::string OnBsyTrack(int position) { return sliders.OnBsy(ata.ch, ata.time, position); }
    std::string OnDrqTrack(int position) { return sliders.OnDrq(ata.ch, ata.time, position); }
    std::string OnDrdyTrack(int position) { return sliders.OnDrdy(ata.ch, ata.time, position); }
    void OnLogSaveToFile(bool checked) { logFile.SetEnabled(checked); }
    void OnLogFileEdit(std::string text) { logFile.SetNameText(std::move(text)); }
    void OnLogDirEdit(std::string text) { logDirText = std::move(text); }
    bool OnClearFile() { return logFile.Clear(); }  // "Clear File"
    void OnEnaBrkInCyclChk(bool checked) { app.BreakInnerLoops = checked; }
    void OnHintChk(bool checked) { app.Hints = checked; }
    void OnTimerItem(int item) { timerItem = item; }
    NonDestructiveChange OnNonDestrChk(bool checked, DestructiveItems current);
    // One 20 ms tick of the register indicators (no port space: nothing changes).
    LedRepaint OnIndicatorTick();

    // The start-up row: "Starting Korvelin 4.0, CPU frequency: 2993.12 MHz, Linux 6.1.0 found."
    static std::string StartLine(double cpuMHz, const std::string& kernelRelease);

    // The settings record at close: `windowPart` carries the window's own controls; the values
    // the shell owns are taken from its state.
    Settings CollectSettings(Settings windowPart) const;
    // Writes the record to the settings file (special rules, placeholder password); silent.
    bool SaveSettings(const Settings& s);
};

// The running kernel's release ("6.1.0-18-amd64"), from uname.
std::string KernelRelease();

}  // namespace kvl
