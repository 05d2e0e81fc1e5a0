#include "shell/startup.h"

#include "ata/task_file.h"
#include "ata/time_base.h"

namespace kvl {

void StartupHost::ApplySetting(Shell& shell, const SettingDef& def, const Settings& s) {
    const SettingMember m = def.member;
    using S = Settings;
    if (m == SettingMember(&S::BusyTimeout)) shell.OnBsyTrack(s.BusyTimeout);
    else if (m == SettingMember(&S::DrqTimeout)) shell.OnDrqTrack(s.DrqTimeout);
    else if (m == SettingMember(&S::DrdyTimeout)) shell.OnDrdyTrack(s.DrdyTimeout);
    else if (m == SettingMember(&S::AllSound)) {
        if (s.AllSound != shell.sound.allSound.load()) shell.OnSndChk(s.AllSound);
    } else if (m == SettingMember(&S::Bell)) shell.OnBellChk(s.Bell);
    else if (m == SettingMember(&S::SaveLogFile)) shell.OnLogSaveToFile(s.SaveLogFile);
    else if (m == SettingMember(&S::LogFileName)) shell.OnLogFileEdit(s.LogFileName);
    else if (m == SettingMember(&S::LogDirName)) shell.OnLogDirEdit(s.LogDirName);
    else if (m == SettingMember(&S::EnableBreakIntLoops)) shell.OnEnaBrkInCyclChk(s.EnableBreakIntLoops);
    else if (m == SettingMember(&S::NonDestr)) {
        // Only a change runs the handler: an unchanged box leaves PrimaryAllowed at its start value.
        if (s.NonDestr != shell.app.NonDestructive) shell.OnNonDestrChk(s.NonDestr, {});
    } else if (m == SettingMember(&S::TrKey)) shell.trKey = s.TrKey;
    else if (m == SettingMember(&S::ErasePassword)) shell.erasePassword = s.ErasePassword;
    else if (m == SettingMember(&S::Timer)) shell.OnTimerItem(s.Timer);
    else if (m == SettingMember(&S::AltStat)) {
        if (s.AltStat != shell.channel.Controls().altStatus) shell.channel.SetAltStatus(s.AltStat);
    } else if (m == SettingMember(&S::Hints)) shell.OnHintChk(s.Hints);
    else if (m == SettingMember(&S::Channel)) shell.channel.SetStoredPortItem(s.Channel);
    else if (m == SettingMember(&S::EnablePM)) shell.app.Primary.PrimaryEnabled = s.EnablePM;
    else if (m == SettingMember(&S::CustomBase)) {
        shell.channel.SetStoredCustomPorts(static_cast<uint16_t>(s.CustomBase), shell.channel.Controls().CustomAlt);
    } else if (m == SettingMember(&S::CustomAlt)) {
        shell.channel.SetStoredCustomPorts(shell.channel.Controls().CustomBase, static_cast<uint16_t>(s.CustomAlt));
    }
}

PortGrantResult StartupHost::GrantPorts(Shell& shell, bool autoInstallDriver) {
    return GrantPortAccess(shell.ata.ch.BasePort, shell.ata.ch.CtrlPort, autoInstallDriver);
}

std::string PortGrantFailureText(const PortGrantResult& grant) {
    return "No access to the I/O ports: " + grant.reason;
}

StartupResult RunStartup(Shell& shell, StartupHost& host, const StartupOptions& options) {
    AtaContext& a = shell.ata;
    // The controls reach their start state before any stored value goes through them.
    host.PrepareControls();
    shell.speaker.SetClock(a.clock);
    shell.speaker.SetUi(a.ui);
    // The secondary channel until the stored channel is selected below.
    a.ch.BasePort = 0x170;
    a.ch.CtrlPort = 0x376;
    a.ch.StatusPort = 0x177;

    // The clock first: sliders applied from the settings compute their time-outs at once.
    double mhz = 0.0;
    if (options.measureCpuMHz) {
        mhz = options.measureCpuMHz();
    } else {
        SchedFifoBoost boost;
        mhz = MeasureCpuMHz(*a.clock, boost);
    }
    a.time.SetCpuMHz(mhz);

    // Where the settings live, then every stored value in read order.
    shell.paths = ResolveConfigPaths(options.programDir.empty() ? RunningProgramDir() : options.programDir,
                                     options.env);
    std::string settingsProblem;  // a settings file that is there but cannot be read: the defaults
    const Settings stored = ReadSettings(IniFile::Load(shell.paths.SettingsFile, &settingsProblem));
    shell.settings = stored;
    for (const SettingDef& def : SettingsReadOrder()) host.ApplySetting(shell, def, stored);

    // The log's place is fixed for the run.
    ResolveLogPaths(shell.paths, shell.logDirText, shell.logFile.NameText());
    shell.logFile.SetPath(shell.paths.LogFilePath);

    // The start-up row (no hint line: the program has no lesser platform to point away from).
    const std::string release = options.kernelRelease.empty() ? KernelRelease() : options.kernelRelease;
    shell.log.AddLogLine(Shell::StartLine(a.time.CpuMHz, release), false, kLogOk);
    // Nobody should take the virtual drive for a real one, or one disk for another.
    if (!options.underTest.empty()) shell.log.AddLogLine("Drive under test: " + options.underTest, false, kLogInfo);
    if (!settingsProblem.empty()) {
        shell.log.AddLogLine("Settings file " + settingsProblem + "; the defaults are used", false, kLogError);
    }
    if (const std::string logProblem = shell.logFile.PathProblem(); !logProblem.empty()) {
        shell.log.AddLogLine("Log file " + logProblem + "; the log is not saved to it", false, kLogError);
    }

    // The stored settings set the channel without selecting it; selecting it sets the ports and
    // logs them, and a custom channel's remembered ports go back into its boxes.
    shell.channel.SelectChannel(shell.channel.Controls().portItem);
    if (shell.channel.Controls().portItem == kPortCustom) shell.channel.ReapplyCustomPorts();

    // Real ports only when asked for; the virtual machine needs no grant. The driver bootstrap
    // installs the driver first when the settings ask for it. A refusal it has already shown in
    // its own message box is not shown a second time.
    if (options.wantPorts) {
        const PortGrantResult grant = host.GrantPorts(shell, shell.settings.AutoInstallDriver);
        if (!grant.granted) {
            StartupResult refused{false, PortGrantFailureText(grant)};
            refused.messageShown = grant.messageShown;
            return refused;
        }
        a.clock->SleepMs(100);  // the granted ports settle before the first command
    }

    shell.speaker.SetPorts(options.speakerPorts);

    // The channel and the time-outs as the settings left them: the device selected, the timer
    // and the class bounds that depend on it, every slider's time-out, an empty speed graph.
    if (a.io) {
        a.io->Out8(static_cast<uint16_t>(a.ch.BasePort + reg::kDevice), 0xA0);
        SelectDevice(a);
    }
    a.time.TscTimerMode = shell.timerItem == 0;
    host.RecomputeClassBounds();
    shell.sliders.ApplyAll(a.ch, a.time);
    host.ClearSpeedGraph();

    // The indicators run only once the channel is set; the adaptor's lamp shows its port's state.
    host.StartIndicatorTimer();
    host.ProbePowerAdaptor();
    host.CopyRefreshFlag();
    shell.startupComplete = true;
    return {};
}

}  // namespace kvl
