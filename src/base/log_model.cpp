/*
 * Keeps the event log as small entries that point into one shared text buffer: writeMutex_ lets
 * one whole change through at a time, while mutex_ guards only the rows and is held in short
 * spans. AddLogLine and Clear release mutex_ before calling the observer, so an observer can read
 * rows back through Row or RowCount while it is being notified. Every change bumps the generation
 * counter, and each added or replaced row is then passed to the attached log file as "time :
 * message".
 */
#include "base/log_model.h"

#include <algorithm>
#include <fstream>

namespace kvl {

void LogModel::AddLogLine(std::string_view text, bool replaceLast, int kind) {
    std::lock_guard writer(writeMutex_);
    const int second = time_.Now().SecondOfDay();
    size_t row = 0;
    bool appended = false;
    {
        // The index is fixed before the observer hears of it, so RowsAboutToBeAppended names the
        // row that the push below creates.
        std::unique_lock lock(mutex_);
        appended = rows_.empty() || !replaceLast;
        row = appended ? rows_.size() : rows_.size() - 1;
    }
    if (appended && observer_) observer_->RowsAboutToBeAppended(row, row);
    LogRowView written;
    {
        std::unique_lock lock(mutex_);
        if (appended) {
            rows_.push_back(Entry{text_.size(), 0, -1, false});
        } else {
            // Only the last row's message sits at the end of the buffer, so cutting at its offset
            // drops exactly that message before the new one goes on.
            text_.resize(rows_.back().offset);
        }
        Entry& e = rows_.back();
        e.offset = text_.size();
        // Lengths are kept in 32 bits; a longer message is cut to UINT32_MAX bytes.
        e.length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
        e.secondOfDay = second;
        e.error = kind == kLogError;
        text_.append(text.data(), e.length);
        ++generation_;
        // Copied while the lock is held; the observer and the file write then run without mutex_.
        written = ViewOf(e);
    }
    if (observer_) {
        if (appended) observer_->RowsAppended();
        else observer_->RowChanged(row);
    }
    if (file_) file_->Write(FileLine(written));
}

size_t LogModel::RowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

LogRowView LogModel::ViewOf(const Entry& e) const {
    LogRowView v;
    if (e.secondOfDay >= 0) v.time = LongTimeText(e.secondOfDay);
    v.text.assign(text_, e.offset, e.length);
    v.error = e.error;
    return v;
}

LogRowView LogModel::Row(size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return {};
    return ViewOf(rows_[index]);
}

uint64_t LogModel::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void LogModel::Clear() {
    std::lock_guard writer(writeMutex_);
    if (observer_) observer_->AboutToReset();
    {
        std::lock_guard lock(mutex_);
        rows_.clear();
        text_.clear();
        rows_.shrink_to_fit();
        text_.shrink_to_fit();
        // The remaining row has no time and no text, so it shows blank, SaveText skips it, and a
        // later replace fills it.
        rows_.push_back(Entry{0, 0, -1, false});
        ++generation_;
    }
    if (observer_) observer_->ResetDone();
}

std::string LogModel::CopyText(std::span<const size_t> rows) const {
    // Sorting and dropping duplicates before the lock is taken gives list order with each row
    // once; indexes past the end are skipped.
    std::vector<size_t> ordered(rows.begin(), rows.end());
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    std::lock_guard lock(mutex_);
    std::string out;
    for (size_t i : ordered) {
        if (i >= rows_.size()) continue;
        const LogRowView v = ViewOf(rows_[i]);
        // A blank row yields only the line break, not " : ".
        if (!v.time.empty() || !v.text.empty()) out += FileLine(v);
        out += '\n';
    }
    return out;
}

std::string LogModel::SaveText(std::string_view caption, std::string_view date) const {
    std::string out;
    out.append(caption).append(" log file. ").append(date).append("\n");
    std::lock_guard lock(mutex_);
    for (const Entry& e : rows_) {
        const LogRowView v = ViewOf(e);
        if (v.time.empty() && v.text.empty()) continue;
        out += FileLine(v);
        out += '\n';
    }
    return out;
}

bool LogModel::SaveToFile(const std::filesystem::path& path, std::string_view caption,
                          std::string_view date) const {
    if (path.empty()) return false;
    const std::string text = SaveText(caption, date);
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) return false;
    out << text;
    out.close();
    return !out.fail();
}

size_t LogModel::MemoryBytes() const {
    std::lock_guard lock(mutex_);
    // Capacities rather than sizes, so the figure includes spare room that Clear's shrink_to_fit
    // gives back.
    return rows_.capacity() * sizeof(Entry) + text_.capacity();
}

}  // namespace kvl
