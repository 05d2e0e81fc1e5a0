#include "ata/clock.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <x86intrin.h>

namespace kvl {

uint64_t RealClock::ReadTsc() { return __rdtsc(); }

void RealClock::SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void RealClock::SpinTicks(uint64_t ticks) {
    const uint64_t end = __rdtsc() + ticks;
    while (__rdtsc() < end) {
        _mm_pause();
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

void SchedFifoBoost::Restore() {
    if (!raised_) return;
    sched_param old{};
    old.sched_priority = oldPriority_;
    pthread_setschedparam(pthread_self(), oldPolicy_, &old);
    raised_ = false;
}

}  // namespace kvl
