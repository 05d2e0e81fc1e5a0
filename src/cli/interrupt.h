#pragma once
// Ctrl-C (SIGINT), and SIGTERM and SIGHUP (a session closed, a service stopped) the same way.
// The handler is installed before anything else, so that no interrupt is lost: a scan turns it
// into Break All and ends with its results; any other command, or a scan not yet listening,
// ends at once as without a handler.
namespace kvl::cli {

// Installs the handler and unblocks the three signals: a background job of a shell may inherit
// SIGINT ignored or blocked.
void InstallInterruptHandler();

// While one lives, Ctrl-C is only noted for the scan to take.
class InterruptListener {
public:
    InterruptListener();
    ~InterruptListener();
    InterruptListener(const InterruptListener&) = delete;
    InterruptListener& operator=(const InterruptListener&) = delete;
    // True once for each interrupt since the last call.
    bool Take();
};

}  // namespace kvl::cli
