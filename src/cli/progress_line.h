#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event_log.h"

namespace kvl::cli {

// The status line of a running test on a terminal (scan, seek): rewritten in place on stderr.
class ProgressLine {
public:
    explicit ProgressLine(FILE* err) : err_(err) {}
    void Draw(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fprintf(err_, "\r%s\x1b[K", text.c_str());
        std::fflush(err_);
        shown_ = true;
    }
    void Erase() {
        std::lock_guard lock(mutex_);
        EraseLocked();
    }
    template <class F>
    void Around(F&& f) {
        std::lock_guard lock(mutex_);
        EraseLocked();
        f();
    }

private:
    void EraseLocked() {
        if (!shown_) return;
        std::fputs("\r\x1b[K", err_);
        std::fflush(err_);
        shown_ = false;
    }
    FILE* err_;
    std::mutex mutex_;
    bool shown_ = false;
};

// The log lines, each of which first takes the status line away.
class LogAroundProgress : public EventLog {
public:
    LogAroundProgress(EventLog& inner, ProgressLine& line) : inner_(inner), line_(line) {}
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override {
        line_.Around([&] { inner_.AddLogLine(text, replaceLast, kind); });
    }

private:
    EventLog& inner_;
    ProgressLine& line_;
};

}  // namespace kvl::cli
