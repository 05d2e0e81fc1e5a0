#pragma once
// The event log list: every row the program reports, with its time stamp and error mark, kept
// compactly so that a long run with hundreds of thousands of rows stays cheap to append to and
// to show. The window shows it through a table model; the command line prints it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_log.h"
#include "base/local_time.h"
#include "base/log_file.h"

namespace kvl {

// One row as shown: time (empty for the row "Clear Log" leaves), message, and the error mark
// (kind 4) that draws the message red.
struct LogRowView {
    std::string time;
    std::string text;
    bool error = false;
};

// Told about every change, on the thread that made it. A Qt model maps these to
// beginInsertRows/endInsertRows, dataChanged and beginResetModel/endResetModel.
class LogObserver {
public:
    virtual ~LogObserver() = default;
    virtual void RowsAboutToBeAppended(size_t /*first*/, size_t /*last*/) {}
    virtual void RowsAppended() {}
    virtual void RowChanged(size_t /*row*/) {}
    virtual void AboutToReset() {}
    virtual void ResetDone() {}
};

class LogModel : public EventLog {
public:
    explicit LogModel(TimeSource& time) : time_(time) {}

    // Adds a row, or overwrites the last one when `replaceLast` is set (an empty list always
    // gets a new row); a kind of 4 marks the row as an error. The row then goes to the log
    // file, when one is attached.
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override;

    size_t RowCount() const;
    LogRowView Row(size_t index) const;  // an empty view for an index out of range
    // Grows by one with every change; a view that polls can compare it.
    uint64_t Generation() const;

    // "Clear Log": all rows go, one empty row stays.
    void Clear();

    // "Copy selected text": one line per given row in list order, "time : message", an empty
    // line for a row without time and message; lines end with '\n'.
    std::string CopyText(std::span<const size_t> rows) const;
    // "Save log to file": the header "<caption> log file. <date>", then every row that has a
    // time or a message.
    std::string SaveText(std::string_view caption, std::string_view date) const;
    bool SaveToFile(const std::filesystem::path& path, std::string_view caption, std::string_view date) const;

    void SetObserver(LogObserver* observer) { observer_ = observer; }
    void SetLogFile(LogFile* file) { file_ = file; }

    // Bytes held for the rows (for measurements).
    size_t MemoryBytes() const;

private:
    // Messages live back to back in one buffer; only the last row is ever rewritten, so a
    // replace truncates the buffer to that row's start.
    struct Entry {
        uint64_t offset;
        uint32_t length;
        int32_t secondOfDay;  // -1: no time
        bool error;
    };

    LogRowView ViewOf(const Entry& e) const;
    static std::string FileLine(const LogRowView& v) { return v.time + " : " + v.text; }

    TimeSource& time_;
    LogObserver* observer_ = nullptr;
    LogFile* file_ = nullptr;
    std::mutex writeMutex_;     // one change at a time, observer calls included
    mutable std::mutex mutex_;  // the rows; never held while the observer runs
    std::vector<Entry> rows_;
    std::string text_;
    uint64_t generation_ = 0;
};

}  // namespace kvl
