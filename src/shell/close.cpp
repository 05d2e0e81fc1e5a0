/*
 * Runs Break All, defers the close while a drive command runs, otherwise waits for the workers and
 * saves the settings after a complete start-up.
 */
#include "shell/close.h"

namespace kvl {

CloseStep RequestClose(ChannelOwner& channel, Shell& shell, CloseHost& host, std::function<void()> closeLater) {
    host.BreakAll();
    if (!channel.RequestClose(std::move(closeLater))) return CloseStep::Defer;
    host.WaitForWorkers();
    if (shell.startupComplete) shell.SaveSettings(host.CollectSettings(shell));
    return CloseStep::Close;
}

}  // namespace kvl
