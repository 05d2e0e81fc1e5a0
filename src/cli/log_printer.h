#pragma once
// The event log on a terminal: every line as the log file writes it — the time of day,
// " : ", the message — a replaced row printed again as a new line, an exact repeat dropped.
#include <cstdio>
#include <mutex>
#include <string>

#include "base/event_log.h"

namespace kvl::cli {

class PrintingEventLog : public EventLog {
public:
    explicit PrintingEventLog(std::FILE* out) : out_(out) {}
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override;
    void SetOutput(std::FILE* out) { out_ = out; }

private:
    std::FILE* out_;
    std::mutex mutex_;
    std::string lastLine_;
};

}  // namespace kvl::cli
