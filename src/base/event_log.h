#pragma once
// The event log as the drive code sees it: a row of text with a kind, either appended or
// replacing the last row. The window, the command line and the tests each provide one.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Kinds of a log row: 0 plain, 1 a step under way, 2 information, 3 success, 4 error or warning.
enum LogKind : int { kLogPlain = 0, kLogStep = 1, kLogInfo = 2, kLogOk = 3, kLogError = 4 };

class EventLog {
public:
    virtual ~EventLog() = default;
    // Adds `text` as a new row, or replaces the text of the last row when `replaceLast` is set.
    virtual void AddLogLine(std::string_view text, bool replaceLast, int kind) = 0;
};

struct LogRow {
    std::string text;
    int kind = 0;
};

// A simple log that keeps its rows in memory; thread-safe.
class MemoryEventLog : public EventLog {
public:
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override;
    std::vector<LogRow> Rows() const;
    std::string LastText() const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRow> rows_;
};

// Discards everything.
class NullEventLog : public EventLog {
public:
    void AddLogLine(std::string_view, bool, int) override {}
};

}  // namespace kvl
