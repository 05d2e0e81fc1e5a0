#pragma once
// The start-up sequence of the main window, in its fixed order, over the shell's state and a
// host that does the window's part (the window, or a test's recording host).
#include <filesystem>
#include <functional>
#include <string>

#include "ata/port_grant.h"
#include "shell/shell.h"

namespace kvl {

class StartupHost {
public:
    virtual ~StartupHost() = default;
    // Stop the indicator timer, disable "Restore" of ScRemapGroup, reset the scan direction,
    // take the drive number of ApiNumEdit.
    virtual void PrepareControls() {}
    // One stored value, in read order. A window puts it into the control named by def.control
    // (its change handler then calls the shell's handler) and calls this base version for the
    // keys without a control. The base version applies the value to the shell directly,
    // running a handler only when the value differs from the current state, as a control does.
    virtual void ApplySetting(Shell& shell, const SettingDef& def, const Settings& stored);
    // With --ports: ask for the port-access grant (`autoInstallDriver`: the settings key that
    // installs the driver first where one is needed).
    virtual PortGrantResult GrantPorts(Shell& shell, bool autoInstallDriver);
    virtual void RecomputeClassBounds() {}  // the scan's access-time class limits
    virtual void ClearSpeedGraph() {}
    virtual void StartIndicatorTimer() {}
    virtual void ProbePowerAdaptor() {}
    virtual void CopyRefreshFlag() {}  // lbasyncChk -> the passport's refresh flag
};

struct StartupOptions {
    std::filesystem::path programDir;  // empty: the running program's folder
    PathEnvironment env;
    bool wantPorts = false;            // --ports: real ports after the grant
    std::string kernelRelease;         // empty: uname
    std::function<double()> measureCpuMHz;  // empty: measure on the context's clock at raised priority
    PortSpace* speakerPorts = nullptr;      // the speaker's ports; none: the fallback beep or silence
    std::string underTest;                  // what the commands reach ("virtual drive (profile default)")
};

struct StartupResult {
    bool ok = true;
    std::string fatalMessage;  // shown in a modal box; the process then ends without writing settings
    bool messageShown = false; // the user has seen the refusal already (the driver bootstrap's own box)
};

StartupResult RunStartup(Shell& shell, StartupHost& host, const StartupOptions& options);

// The text of the modal message when --ports was asked for and refused.
std::string PortGrantFailureText(const PortGrantResult& grant);

}  // namespace kvl
