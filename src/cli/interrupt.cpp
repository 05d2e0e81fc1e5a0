/*
 * Routes SIGINT, SIGTERM and, outside Windows, SIGHUP to one handler that sets an atomic flag.
 * While an InterruptListener lives, the flag is only kept for Take to collect. Otherwise the
 * handler restores the default action and raises the signal again, so the process ends as it would
 * without a handler.
 */
#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace kvl::cli {

namespace {

std::atomic<bool> gListening{false};
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from a signal handler");

// Ctrl-C, and the end a session or a service manager asks for (SIGTERM, SIGHUP), alike.
extern "C" void OnInterrupt(int signal) {
    gInterrupted.store(true);
    if (!gListening.load()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

#ifndef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

}  // namespace

void InstallInterruptHandler() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#else
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#endif
}

InterruptListener::InterruptListener() {
    gInterrupted.store(false);
    gListening.store(true);
}

InterruptListener::~InterruptListener() { gListening.store(false); }

// Reads and clears the flag in one step, so two interrupts before a call count once.
bool InterruptListener::Take() { return gInterrupted.exchange(false); }

}  // namespace kvl::cli
