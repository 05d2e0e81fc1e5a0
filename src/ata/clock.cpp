#include "ata/clock.h"

#include <x86intrin.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kvl {

uint64_t RealClock::ReadTsc() { return __rdtsc(); }

void RealClock::SpinTicks(uint64_t ticks) { SpinUntil(__rdtsc() + ticks); }

void RealClock::SpinUntil(uint64_t deadline) {
    while (__rdtsc() < deadline) {
        _mm_pause();
    }
}

namespace {
// What a sleep may overshoot by on a thread of raised priority; the rest of the wait is spun.
constexpr double kWakeMarginUs = 30.0;
void SleepMicros(double us);
}  // namespace

void RealClock::WaitUntil(uint64_t deadline) {
    const uint64_t now = __rdtsc();
    if (mhz_ > 0 && deadline > now) {
        const double us = static_cast<double>(deadline - now) / mhz_ - kWakeMarginUs;
        if (us > 0) SleepMicros(us);
    }
    SpinUntil(deadline);
}

#ifdef _WIN32

namespace {
// Windows sleeps in whole milliseconds: a wait shorter than that is spun.
void SleepMicros(double us) {
    if (us >= 2000.0) Sleep(static_cast<DWORD>(us / 1000.0) - 1);
}
}  // namespace

void RealClock::SleepMs(uint32_t ms) { Sleep(ms); }

// On Windows: the real-time priority class for the process and the time-critical priority for
// the thread; the old policy field holds the priority class, the old priority the thread's.
void SchedFifoBoost::Raise() {
    oldPolicy_ = static_cast<int>(GetPriorityClass(GetCurrentProcess()));
    oldPriority_ = GetThreadPriority(GetCurrentThread());
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    raised_ = oldPolicy_ != 0 && oldPriority_ != THREAD_PRIORITY_ERROR_RETURN;
}

bool RaiseThreadAboveNormal(int level) {
    return SetThreadPriority(GetCurrentThread(), level >= 2 ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

void SchedFifoBoost::Restore() {
    if (!raised_) return;
    SetThreadPriority(GetCurrentThread(), oldPriority_);
    SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(oldPolicy_));
    raised_ = false;
}

uint64_t ThreadCpuMicroseconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& f) { return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; };
    return (value(kernel) + value(user)) / 10;  // 100 ns units
}

#else

namespace {
void SleepMicros(double us) {
    const auto ns = static_cast<long>(us * 1000.0);
    timespec ts{static_cast<time_t>(ns / 1000000000L), ns % 1000000000L};
    nanosleep(&ts, nullptr);
}
}  // namespace

void RealClock::SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void SchedFifoBoost::Raise() {
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &oldPolicy_, &old) != 0) return;
    oldPriority_ = old.sched_priority;
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
}

bool RaiseThreadAboveNormal(int level) {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO) + (level >= 2 ? 1 : 0);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return true;
    // Not permitted: at least ahead of the ordinary threads where the nice value may be lowered.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), level >= 2 ? -15 : -10);
    return false;
}

void SchedFifoBoost::Restore() {
    if (!raised_) return;
    sched_param old{};
    old.sched_priority = oldPriority_;
    pthread_setschedparam(pthread_self(), oldPolicy_, &old);
    raised_ = false;
}

uint64_t ThreadCpuMicroseconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

#endif

}  // namespace kvl
