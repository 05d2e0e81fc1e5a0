/*
 * Drives the scan's 1 ms tick in one of two ways. In Thread mode, Run sleeps to absolute monotonic
 * deadlines, adds the passed ticks to counted_ while the worker's wait is armed, and wakes the
 * worker through its ChannelOwner gate; the worker pairs Arm with WaitTicks and reads the
 * difference. In Inline mode, WaitTicks itself spins the virtual clock to the next deadline. One
 * mutex serialises Start and Stop.
 */
#include "scan/scan_timer.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "ata/virtual_clock.h"
#include "channel/channel_owner.h"

namespace kvl {

namespace {
constexpr int64_t kTickNs = 1000000;

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void SleepUntilNs(int64_t ns) {
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // clock_nanosleep returns the error number instead of setting errno; an absolute deadline can
    // be retried after a signal without drift.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
}  // namespace

ScanTimer::ScanTimer(Clock& clock, ChannelOwner& coord, Mode mode, Worker worker)
    : clock_(clock), coord_(coord), mode_(mode), worker_(worker), virtual_(dynamic_cast<VirtualClock*>(&clock)) {}

ScanTimer::~ScanTimer() { Stop(); }

ScanTimer::Mode ScanTimer::ModeFor(Clock& clock) {
    return dynamic_cast<VirtualClock*>(&clock) != nullptr ? Mode::Inline : Mode::Thread;
}

void ScanTimer::Start() {
    std::lock_guard lock(startStop_);
    // Inline mode never needs the thread, and a second Start while it runs does nothing.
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

void ScanTimer::Arm() {
    if (mode_ == Mode::Inline) {
        armedAt_ = clock_.ReadTsc();
        seen_ = 0;
        return;
    }
    seen_ = counted_.load();
}

uint32_t ScanTimer::WaitTicks() {
    if (mode_ == Mode::Inline) {
        // Ticks per ms: a clock reporting 2.5 MHz gives 2500. A zero rate would divide by zero
        // below, so one tick is reported instead.
        const auto msTicks = static_cast<uint64_t>(std::llround(clock_.NominalMHz() * 1000.0));
        if (msTicks == 0) return 1;
        clock_.SpinUntil(armedAt_ + (seen_ + 1) * msTicks);
        const uint64_t passed = (clock_.ReadTsc() - armedAt_) / msTicks;
        const uint64_t ticks = passed - seen_;
        seen_ = passed;
        return static_cast<uint32_t>(ticks);
    }
    (worker_ == Worker::Seek ? coord_.seekGate : coord_.scanGate).WaitForTick();
    const uint64_t now = counted_.load();
    const uint64_t ticks = now - seen_;
    seen_ = now;
    return static_cast<uint32_t>(ticks);
}

void ScanTimer::Run() {
    if (!virtual_) RaiseThreadAboveNormal(2);
    const int64_t start = MonotonicNs();
    const uint64_t msTicks = virtual_ ? virtual_->TicksFromMicros(1000.0) : 0;
    uint64_t due = 0;  // ticks whose deadline has passed
    while (!stop_.load()) {
        SleepUntilNs(start + static_cast<int64_t>(due + 1) * kTickNs);
        // The max keeps at least one tick per wake. Example: with due = 3 and a wake at 5.4 ms,
        // passed = 5, ticks = 2, and one tick counts as missed.
        const uint64_t passed = std::max<uint64_t>(due + 1, static_cast<uint64_t>((MonotonicNs() - start) / kTickNs));
        const uint64_t ticks = passed - due;
        due = passed;
        missed_ += ticks - 1;
        if (virtual_) virtual_->Advance(ticks * msTicks);
        // Counted before the wake, so the woken worker finds them.
        const bool seek = worker_ == Worker::Seek;
        if ((seek ? coord_.flags.SeekWaitArmed : coord_.flags.ScanWaitArmed).load()) counted_ += ticks;
        if (seek) {
            coord_.SeekTimerTick();
        } else {
            coord_.ScanTimerTick();
        }
    }
}

}  // namespace kvl
