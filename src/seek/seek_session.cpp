/*
 * Implements the session that owns the seek worker and its timer, and the outbox through which the
 * worker reaches the UI thread. The worker publishes whole displays and posts events under one
 * mutex, and the UI drains both together. Stopping releases the seek gate and cancels pending
 * hand-offs, so a parked worker can end.
 */
#include "seek/seek_session.h"

#include <chrono>
#include <thread>

#include "channel/channel_owner.h"
#include "seek/seek_worker.h"
#include "smart/smart_decode.h"

namespace kvl {

std::string SeekTemperatureText(int32_t raw) {
    // Only the low byte of the raw reading is used; the escaped bytes are the UTF-8 degree sign.
    return SignedByteText(static_cast<uint8_t>(raw)) + " \xC2\xB0" "C";
}

void SeekOutbox::Publish(const SeekDisplay& d) {
    std::lock_guard lock(mutex_);
    display_ = d;
    dirty_ = true;
}

void SeekOutbox::Post(SeekEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
}

// Events are returned even when the display did not change; republishing equal values clears
// dirty_ but reports no change.
std::vector<SeekEvent> SeekOutbox::Drain(SeekDisplay& shown, bool& changed) {
    std::lock_guard lock(mutex_);
    changed = false;
    if (dirty_) {
        changed = !(shown == display_);
        shown = display_;
        dirty_ = false;
    }
    std::vector<SeekEvent> out;
    out.swap(events_);
    return out;
}

SeekSession::SeekSession(AtaContext& a, ChannelOwner& c, Random& r)
    : ata(a), coord(c), random(r), timerMode(ScanTimer::ModeFor(*a.clock)),
      timer_(std::make_unique<ScanTimer>(*a.clock, c, timerMode, ScanTimer::Worker::Seek)) {}

// The timer is stopped only after the worker has been joined.
SeekSession::~SeekSession() {
    StopWorkerQuietly();
    if (worker_) worker_->Join();
    timer_->Stop();
}

void SeekSession::SetTimerMode(ScanTimer::Mode mode) {
    // Ignored while a worker runs, since the worker reaches the timer through Timer().
    if (WorkerRunning()) return;
    timer_->Stop();
    timerMode = mode;
    timer_ = std::make_unique<ScanTimer>(*ata.clock, coord, mode, ScanTimer::Worker::Seek);
}

void SeekSession::StartWorker() {
    // A previous worker object is joined before it is replaced.
    if (worker_) worker_->Join();
    coord.WorkerStarting(false);
    worker_ = std::make_unique<SekThread>(*this);
    outstanding_ = true;
    coord.flags.SeekThreadAlive = true;  // before it runs: the worker clears it as it ends
    worker_->Start();
}

bool SeekSession::WorkerRunning() const { return worker_ && !worker_->Ended(); }

void SeekSession::StopWorker() {
    if (!worker_) return;
    worker_->RequestStop();
    coord.seekGate.Release();
    coord.handOff.CancelAll();
}

void SeekSession::StopWorkerQuietly() {
    if (!worker_) return;
    worker_->RequestQuietStop();
    coord.seekGate.Release();
    coord.handOff.CancelAll();
}

void SeekSession::WaitForWorker() {
    if (!worker_) return;
    // Keeps the UI side alive while waiting, since the worker may be blocked on a hand-off step
    // only this loop runs.
    while (!worker_->Ended()) {
        coord.handOff.RunPending();
        ata.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker_->Join();
}

}  // namespace kvl
