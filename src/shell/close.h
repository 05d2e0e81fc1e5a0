#pragma once
// Closing the main window: every running test is stopped and its worker has ended before the
// settings are written; a close asked for while a one-shot drive command runs waits for it.
#include <functional>

#include "channel/channel_owner.h"
#include "shell/shell.h"

namespace kvl {

class CloseHost {
public:
    virtual ~CloseHost() = default;
    virtual void BreakAll() = 0;        // the Break All action
    virtual void WaitForWorkers() = 0;  // returns when no scan or seek worker lives
    // The settings record from the window's controls (see Shell::CollectSettings).
    virtual Settings CollectSettings(const Shell& shell) = 0;
};

enum class CloseStep { Defer, Close };

// The window's close request. Break All always runs (it also ends a long one-shot command
// sooner); while a drive command runs the close is deferred (`closeLater` runs when the command
// ends, to ask again), otherwise the workers are waited for and the settings written (only
// after a complete start-up).
CloseStep RequestClose(ChannelOwner& channel, Shell& shell, CloseHost& host, std::function<void()> closeLater);

}  // namespace kvl
