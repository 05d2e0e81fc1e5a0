/*
 * Carries steps from worker threads to the UI thread under one mutex. RunOnUiAndWait queues a Step
 * and sleeps until RunPending on the UI thread runs it, or until CancelAll marks it done without
 * running it. Hold keeps steps queued without running them.
 */
#include "channel/ui_hand_off.h"

namespace kvl {


bool UiStepQueue::RunOnUiAndWait(std::function<void()> step) {
    if (std::this_thread::get_id() == uiThread_) {
        step();
        return true;
    }
    // Shared, because CancelAll drops the queue's reference while the waiting worker still reads
    // done and ran.
    auto s = std::make_shared<Step>();
    s->fn = std::move(step);
    std::unique_lock lock(mutex_);
    if (cancelled_) return false;
    queue_.push_back(s);
    cv_.notify_all();
    cv_.wait(lock, [&] { return s->done; });
    return s->ran;
}

int UiStepQueue::RunPending() {
    int ran = 0;
    // Only the steps waiting now: a worker that posts its next step at once must not keep the
    // UI thread here.
    size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        budget = queue_.size();
    }
    for (; budget > 0; --budget) {
        std::shared_ptr<Step> s;
        {
            std::lock_guard lock(mutex_);
            // Hold is checked before each step, so holding during a run stops the rest, which stay
            // queued.
            if (held_ || queue_.empty()) return ran;
            s = queue_.front();
            queue_.pop_front();
        }
        // Runs outside the lock, so the step may post, hold or cancel without deadlocking.
        s->fn();
        {
            std::lock_guard lock(mutex_);
            s->ran = true;
            s->done = true;
        }
        cv_.notify_all();
        ++ran;
    }
    return ran;
}

void UiStepQueue::Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
}

bool UiStepQueue::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void UiStepQueue::CancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& s : queue_) s->done = true;
    queue_.clear();
    cancelled_ = true;
    cv_.notify_all();
}

void UiStepQueue::Reopen() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

size_t UiStepQueue::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace kvl
