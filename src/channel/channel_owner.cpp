#include "channel/channel_owner.h"

namespace kvl {

bool ChannelOwner::TryAcquire() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
}

void ChannelOwner::Release() {
    busy_ = false;
    if (deferredClose_) {
        auto close = std::move(deferredClose_);
        deferredClose_ = nullptr;
        close();
    }
}

bool ChannelOwner::RequestClose(std::function<void()> closeNow) {
    if (!CommandRunning()) return true;
    deferredClose_ = std::move(closeNow);
    return false;
}

void ChannelOwner::SuspendWorkers() {
    if (depth_++ > 0) return;  // a nested bracket: the outer one already holds the workers
    handOff.Hold(true);
    // A worker whose alive flag Break All has cleared may still be finishing: hold it too.
    const bool scan = flags.ScanThreadAlive || scanGate.Running();
    const bool seek = flags.SeekThreadAlive || seekGate.Running();
    if (scan) {
        scanGate.Suspend();
        flags.ScanWaitArmed = false;
    }
    if (seek) {
        seekGate.Suspend();
        flags.SeekWaitArmed = false;
    }
    if (scan) scanGate.WaitQuiet();
    if (seek) seekGate.WaitQuiet();
}

void ChannelOwner::ResumeWorkers() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    if (flags.ScanThreadAlive && !flags.ScanPaused) flags.ScanWaitArmed = true;
    if (flags.SeekThreadAlive) flags.SeekWaitArmed = true;
    scanGate.Resume();  // a paused scan stays parked: its pause keeps the gate closed
    seekGate.Resume();
    handOff.Hold(false);
}

void ChannelOwner::PauseScan() {
    flags.ScanPaused = true;
    flags.ScanWaitArmed = false;
    scanGate.Pause();
}

void ChannelOwner::ContinueScan() {
    flags.ScanPaused = false;
    if (depth_ == 0) flags.ScanWaitArmed = true;  // inside a one-shot command the resume arms it
    scanGate.Continue();
}

void ChannelOwner::WorkerStarting(bool scan) {
    (scan ? scanGate : seekGate).Reset(depth_ > 0);  // started inside a command: runs from its resume
    handOff.Reopen();
}

void ChannelOwner::BreakWorkers() {
    scanGate.Release();
    seekGate.Release();
    handOff.CancelAll();
}

bool ChannelOwner::ScanTimerTick() {
    if (!flags.ScanWaitArmed) return false;
    scanGate.Tick();
    return true;
}

bool ChannelOwner::SeekTimerTick() {
    if (!flags.SeekWaitArmed) return false;
    seekGate.Tick();
    return true;
}

DriveCommand::DriveCommand(ChannelOwner& owner, Workers workers)
    : owner_(owner), park_(workers == Workers::Park), acquired_(owner.TryAcquire()) {
    if (acquired_ && park_) owner_.SuspendWorkers();
}

DriveCommand::~DriveCommand() {
    if (!acquired_) return;
    if (park_) owner_.ResumeWorkers();
    owner_.Release();
}

}  // namespace kvl
