#pragma once
// The one owner of the drive channel. The window, the command line and the subsystems ask it;
// nobody else keeps flags about who drives the channel. It
// - grants one drive command of the UI thread at a time (DriveCommand): the waits of a command
//   let the window process its events, so a click, a timer tick or a close could otherwise
//   start a second command inside the first;
// - suspends the scan and seek workers for a one-shot command and resumes them afterwards
//   (cooperatively, at their gates: see worker_gate.h), pauses and continues the scan;
// - tells timer handlers to skip a tick that falls inside a command;
// - defers a close asked for during a command to the command's end;
// - delivers Break All to the workers wherever they wait.
#include <atomic>
#include <functional>

#include "channel/ui_hand_off.h"
#include "channel/worker_gate.h"

namespace kvl {

// Which worker exists and whether it is paused or waiting for its timer.
struct WorkerFlags {
    std::atomic<bool> ScanActive{false};
    std::atomic<bool> ScanThreadAlive{false};
    std::atomic<bool> ScanPaused{false};
    std::atomic<bool> ScanWaitArmed{false};
    std::atomic<bool> SeekActive{false};
    std::atomic<bool> SeekThreadAlive{false};
    std::atomic<bool> SeekWaitArmed{false};
};

class ChannelOwner {
public:
    ChannelOwner() = default;
    ChannelOwner(const ChannelOwner&) = delete;
    ChannelOwner& operator=(const ChannelOwner&) = delete;

    WorkerFlags flags;
    WorkerGate scanGate;
    WorkerGate seekGate;
    UiStepQueue handOff;

    // A drive command of the UI thread is in progress.
    bool CommandRunning() const { return busy_.load(); }
    // A timer handler asks this before touching the drive.
    bool ShouldSkipTick() const { return CommandRunning(); }
    // The window's close. True: close now. False: `closeNow` runs as soon as the command in
    // progress ends.
    bool RequestClose(std::function<void()> closeNow);
    bool CloseDeferred() const { return static_cast<bool>(deferredClose_); }

    // UI thread. Park the workers before a one-shot command touches the channel and let them
    // go on afterwards; nested brackets resume only at the outermost. Returns without waiting
    // for the drive.
    void SuspendWorkers();
    void ResumeWorkers();
    int SuspendDepth() const { return depth_; }

    // Pause / Continue of the scan: at once, without waiting for the worker; a paused scan stays
    // parked across one-shot commands.
    void PauseScan();
    void ContinueScan();

    // A new worker starts: its gate opens fresh and the hand-off accepts steps again. The worker
    // calls WorkerFinished last thing on its thread.
    void WorkerStarting(bool scan);
    void WorkerFinished(bool scan) { (scan ? scanGate : seekGate).Finished(); }

    // Break All: releases both workers wherever they wait and cancels their hand-off steps.
    void BreakWorkers();

    // The 1 ms timer callbacks: a wake counts only while the worker's wait flag is armed.
    bool ScanTimerTick();
    bool SeekTimerTick();

private:
    friend class DriveCommand;
    bool TryAcquire();
    void Release();

    std::atomic<bool> busy_{false};
    std::function<void()> deferredClose_;  // UI thread only
    int depth_ = 0;                        // UI thread only
};

// Taken by a drive handler of the UI thread for the whole of its work. With Workers::Park it
// also brackets the work with SuspendWorkers / ResumeWorkers, on every path out.
class DriveCommand {
public:
    enum class Workers { Park, Run };
    explicit DriveCommand(ChannelOwner& owner, Workers workers = Workers::Park);
    ~DriveCommand();
    DriveCommand(const DriveCommand&) = delete;
    DriveCommand& operator=(const DriveCommand&) = delete;

    // False: another drive command is in progress; the handler must do nothing.
    bool Acquired() const { return acquired_; }
    explicit operator bool() const { return acquired_; }

private:
    ChannelOwner& owner_;
    bool park_;
    bool acquired_;
};

}  // namespace kvl
