/*
 * Keeps the rows in a vector guarded by one mutex, so one thread can append while another reads.
 */
#include "base/event_log.h"

namespace kvl {

void MemoryEventLog::AddLogLine(std::string_view text, bool replaceLast, int kind) {
    std::lock_guard lock(mutex_);
    // On an empty log, a replace request appends instead, so the text is never dropped.
    if (replaceLast && !rows_.empty()) {
        rows_.back() = LogRow{std::string(text), kind};
    } else {
        rows_.push_back(LogRow{std::string(text), kind});
    }
}

std::vector<LogRow> MemoryEventLog::Rows() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers hold no reference that a later append could
    // invalidate.
    return rows_;
}

std::string MemoryEventLog::LastText() const {
    std::lock_guard lock(mutex_);
    return rows_.empty() ? std::string() : rows_.back().text;
}

size_t MemoryEventLog::Size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

void MemoryEventLog::Clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

}  // namespace kvl
