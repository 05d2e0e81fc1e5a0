/*
 * Runs the scan worker and its timer for a session. StartWorker joins any earlier worker, then
 * marks the new one outstanding until the pump calls WorkerEndHandled. The stop methods set the
 * worker's own flag and also break the channel owner's workers. The destructor stops, joins and
 * then stops the timer, in that order.
 */
#include "scan/scan_session.h"

#include <chrono>
#include <thread>

#include "scan/scan_worker.h"
#include "channel/channel_owner.h"

namespace kvl {

int64_t ScanClockMs(const AtaContext& a) {
    // Ticks over MHz times 1000: 2,000,000,000 ticks at 2000 MHz give 1000 ms. The nominal MHz
    // stands in when none is measured; 0 when neither is positive.
    const double mhz = a.time.CpuMHz > 0 ? a.time.CpuMHz : a.clock->NominalMHz();
    return mhz > 0 ? static_cast<int64_t>(static_cast<double>(a.clock->ReadTsc()) / (mhz * 1000.0)) : 0;
}

ScanSession::ScanSession(AtaContext& a, ChannelOwner& c, Random& r)
    : ata(a), coord(c), random(r), timerMode(ScanTimer::ModeFor(*a.clock)),
      timer_(std::make_unique<ScanTimer>(*a.clock, c, timerMode)) {}

ScanSession::~ScanSession() {
    StopWorker();
    if (worker_) worker_->Join();
    timer_->Stop();
}

void ScanSession::SetTimerMode(ScanTimer::Mode mode) {
    // Refused while a worker runs; the old timer is stopped before it is replaced.
    if (WorkerRunning()) return;
    timer_->Stop();
    timerMode = mode;
    timer_ = std::make_unique<ScanTimer>(*ata.clock, coord, mode);
}

void ScanSession::PublishLimits() {
    controls.SetLimits(bounds);
}

void ScanSession::StartWorker() {
    // Joins the ended worker before its pointer is replaced.
    if (worker_) worker_->Join();
    coord.WorkerStarting(true);
    worker_ = std::make_unique<ScnThread>(*this);
    outstanding_ = true;
    coord.flags.ScanThreadAlive = true;  // before it runs: the worker clears it as it ends
    worker_->Start();
}

bool ScanSession::WorkerRunning() const { return worker_ && !worker_->Ended(); }

void ScanSession::StopWorker() {
    if (!worker_) return;
    worker_->RequestStop();
    coord.BreakWorkers();
}

void ScanSession::StopWorkerQuietly() {
    if (!worker_) return;
    worker_->RequestQuietStop();
    coord.BreakWorkers();
}

void ScanSession::WaitForWorker() {
    if (!worker_) return;
    // Polls every 1 ms while letting the window process events, and joins only after the worker
    // reports it has ended.
    while (!worker_->Ended()) {
        ata.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker_->Join();
}

}  // namespace kvl
