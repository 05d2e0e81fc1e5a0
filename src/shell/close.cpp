#include "shell/close.h"

namespace kvl {

CloseStep RequestClose(Shell& shell, CloseHost& host) {
    host.BreakAll();
    if (shell.close.commandsRunning > 0) {
        shell.close.closePending = true;
        return CloseStep::Defer;
    }
    shell.close.closePending = false;
    host.WaitForWorkers();
    if (shell.startupComplete) shell.SaveSettings(host.CollectSettings(shell));
    return CloseStep::Close;
}

}  // namespace kvl
