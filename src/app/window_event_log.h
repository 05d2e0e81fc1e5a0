#pragma once
// The event log as the drive code sees it in the window. The log list's Qt model may only be
// touched on the UI thread, and a worker writes lines from its own thread: such a line waits in a
// queue. On the UI thread the queue is emptied first, then the line is appended, so every line
// arrives in the order the threads produced it. The window's timer drains the queue too.
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/event_log.h"

namespace kvl {

class WindowEventLog : public EventLog {
public:
    // `target` is the window's log (appended to on the UI thread only); `uiThread` the thread
    // that owns it.
    WindowEventLog(EventLog& target, std::thread::id uiThread) : target_(target), uiThread_(uiThread) {}

    void AddLogLine(std::string_view text, bool replaceLast, int kind) override;
    // UI thread: appends the queued lines in order. Returns how many.
    size_t Drain();
    size_t Pending() const;

private:
    struct Line {
        std::string text;
        bool replaceLast;
        int kind;
    };

    size_t DrainQueued();  // with drainMutex_ held

    EventLog& target_;
    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::deque<Line> queue_;
    std::mutex drainMutex_;  // one drain at a time, so a line never overtakes an earlier one
};

}  // namespace kvl
