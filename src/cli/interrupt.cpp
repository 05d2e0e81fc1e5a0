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

extern "C" void OnSigint(int) {
    gInterrupted.store(true);
    if (!gListening.load()) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

void InstallInterruptHandler() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#else
    std::signal(SIGINT, OnSigint);
#endif
}

InterruptListener::InterruptListener() {
    gInterrupted.store(false);
    gListening.store(true);
}

InterruptListener::~InterruptListener() { gListening.store(false); }

bool InterruptListener::Take() { return gInterrupted.exchange(false); }

}  // namespace kvl::cli
