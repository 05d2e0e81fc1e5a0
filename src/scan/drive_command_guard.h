#pragma once
// One drive command at a time. The waits of a drive command let the window process its events,
// so a click, a timer tick or a close could start a second drive command inside the first. Every
// drive handler takes a DriveCommandGuard first and does nothing when it is not acquired; timer
// handlers skip their tick while a command is in progress; a close asked for meanwhile is
// deferred to the end of the command. Break All, Pause and view-only actions do not take it.
#include <atomic>
#include <functional>

namespace kvl {

class WorkerCoordinator;

class DriveCommandLock {
public:
    bool Busy() const { return busy_.load(); }
    // A timer handler asks this before touching the drive.
    bool ShouldSkipTick() const { return Busy(); }
    // The window asks this on close. True: close now. False: the close runs (through the
    // callback) as soon as the command in progress ends.
    bool RequestClose(std::function<void()> closeNow);
    bool CloseDeferred() const { return static_cast<bool>(deferredClose_); }

private:
    friend class DriveCommandGuard;
    bool TryAcquire();
    void Release();

    std::atomic<bool> busy_{false};
    std::function<void()> deferredClose_;  // UI thread only
};

// Taken by a drive handler for the whole of its work. With a coordinator it also brackets the
// work with SuspendWorkers / ResumeWorkers, on every path out.
class DriveCommandGuard {
public:
    explicit DriveCommandGuard(DriveCommandLock& lock, WorkerCoordinator* workers = nullptr);
    ~DriveCommandGuard();
    DriveCommandGuard(const DriveCommandGuard&) = delete;
    DriveCommandGuard& operator=(const DriveCommandGuard&) = delete;

    // False: another drive command is in progress; the handler must do nothing.
    bool Acquired() const { return acquired_; }
    explicit operator bool() const { return acquired_; }

private:
    DriveCommandLock& lock_;
    WorkerCoordinator* workers_;
    bool acquired_;
};

}  // namespace kvl
