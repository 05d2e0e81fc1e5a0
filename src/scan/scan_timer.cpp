#include "scan/scan_timer.h"

#include <time.h>

#include "ata/virtual_clock.h"
#include "scan/worker_coordination.h"

namespace kvl {

ScanTimer::ScanTimer(Clock& clock, WorkerCoordinator& coord, Mode mode)
    : clock_(clock), coord_(coord), mode_(mode), virtual_(dynamic_cast<VirtualClock*>(&clock)) {}

ScanTimer::~ScanTimer() { Stop(); }

ScanTimer::Mode ScanTimer::ModeFor(Clock& clock) {
    return dynamic_cast<VirtualClock*>(&clock) != nullptr ? Mode::Inline : Mode::Thread;
}

void ScanTimer::Start() {
    std::lock_guard lock(startStop_);
    if (mode_ != Mode::Thread || thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

bool ScanTimer::Running() const {
    std::lock_guard lock(startStop_);
    return thread_.joinable();
}

void ScanTimer::Stop() {
    std::lock_guard lock(startStop_);
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
}

void ScanTimer::WaitTick() {
    if (mode_ == Mode::Inline) {
        clock_.SleepMs(1);
        return;
    }
    coord_.scanGate.WaitForTick();
}

void ScanTimer::Run() {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const uint64_t msTicks = virtual_ ? virtual_->TicksFromMicros(1000.0) : 0;
    while (!stop_.load()) {
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        if (virtual_) virtual_->Advance(msTicks);
        coord_.ScanTimerTick();
    }
}

}  // namespace kvl
