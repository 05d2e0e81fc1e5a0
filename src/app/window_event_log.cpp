/*
 * Routes log lines by thread. Lines from other threads wait in queue_ under mutex_, and the UI
 * thread empties the queue under drainMutex_ before appending its own line to target_.
 */
#include "app/window_event_log.h"

namespace kvl {

void WindowEventLog::AddLogLine(std::string_view text, bool replaceLast, int kind) {
    if (std::this_thread::get_id() != uiThread_) {
        std::lock_guard lock(mutex_);
        queue_.push_back(Line{std::string(text), replaceLast, kind});
        return;
    }
    std::lock_guard drain(drainMutex_);
    DrainQueued();
    target_.AddLogLine(text, replaceLast, kind);
}

size_t WindowEventLog::Drain() {
    if (std::this_thread::get_id() != uiThread_) return 0;
    std::lock_guard drain(drainMutex_);
    return DrainQueued();
}

size_t WindowEventLog::DrainQueued() {
    size_t n = 0;
    for (;;) {
        Line next;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return n;
            // mutex_ is released before target_ is called, so workers can keep queueing while a
            // line is being appended.
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        target_.AddLogLine(next.text, next.replaceLast, next.kind);
        ++n;
    }
}

size_t WindowEventLog::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace kvl
