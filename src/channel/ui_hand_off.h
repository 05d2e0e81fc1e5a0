#pragma once
// The UI hand-off: a worker runs a step on the UI thread and waits for it. While the channel
// owner holds the workers suspended the queue holds its steps back, so a worker's step never
// runs nested inside a one-shot command's wait loop while that command drives the channel.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvl {

class UiHandOff {
public:
    virtual ~UiHandOff() = default;
    // Returns false when the step was not run (Break, shutdown).
    virtual bool RunOnUiAndWait(std::function<void()> step) = 0;
};

// The hand-off as a queue the UI thread drains: the window from its event loop, tests by hand.
class UiStepQueue : public UiHandOff {
public:
    UiStepQueue() : uiThread_(std::this_thread::get_id()) {}
    // Called on the UI thread itself the step runs at once.
    bool RunOnUiAndWait(std::function<void()> step) override;
    void SetUiThread(std::thread::id id) { uiThread_ = id; }

    // UI side: runs the steps waiting at the call unless held; returns how many ran.
    int RunPending();
    void Hold(bool held);
    bool Held() const;
    // Wakes every waiting worker without running its step; later steps are refused until
    // Reopen (a new worker starts).
    void CancelAll();
    void Reopen();
    size_t PendingCount() const;

private:
    struct Step {
        std::function<void()> fn;
        bool done = false;
        bool ran = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Step>> queue_;
    bool held_ = false;
    bool cancelled_ = false;
    std::thread::id uiThread_;
};

}  // namespace kvl
