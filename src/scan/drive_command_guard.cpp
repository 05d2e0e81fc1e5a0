/*
 * Allows one drive command at a time through an atomic busy flag. A guard sets the flag when it is
 * constructed and clears it when it is destroyed, suspending the workers inside that bracket. A
 * close asked for while the flag is set is stored and runs right after the release.
 */
#include "scan/drive_command_guard.h"

#include "scan/worker_coordination.h"

namespace kvl {

bool DriveCommandLock::TryAcquire() {
    bool expected = false;
    // Only the caller that flips the flag from false to true gets the lock; a nested handler sees
    // true and fails.
    return busy_.compare_exchange_strong(expected, true);
}

void DriveCommandLock::Release() {
    busy_ = false;
    if (deferredClose_) {
        // The callback is moved out and the member cleared before the call, so a close that
        // reenters the lock finds nothing pending.
        auto close = std::move(deferredClose_);
        deferredClose_ = nullptr;
        close();
    }
}

bool DriveCommandLock::RequestClose(std::function<void()> closeNow) {
    if (!Busy()) return true;
    deferredClose_ = std::move(closeNow);
    return false;
}

DriveCommandGuard::DriveCommandGuard(DriveCommandLock& lock, WorkerCoordinator* workers)
    : lock_(lock), workers_(workers), acquired_(lock.TryAcquire()) {
    if (acquired_ && workers_) workers_->SuspendWorkers();
}

DriveCommandGuard::~DriveCommandGuard() {
    if (!acquired_) return;
    // Workers resume before the lock is released, so a deferred close runs after they are running
    // again.
    if (workers_) workers_->ResumeWorkers();
    lock_.Release();
}

}  // namespace kvl
