/*
 * Holds the block map's cells behind one mutex, so the scan worker can append while readers query.
 * Cells live in chunks of 1 Mi bytes allocated as the map grows. Alongside them, groups_ keeps the
 * worst cell of each 4096-cell group, folded in at each Append. Worst reads whole groups where a
 * range covers them and single cells at the range's ragged ends. Clear frees everything and
 * advances the generation so views start over. Free functions rank cells, give the pointer hint
 * and cell colours, and render the map as text.
 */
#include "scan/block_map.h"

#include <algorithm>

namespace kvl {

void BlockMap::Clear() {
    std::lock_guard lock(mutex_);
    chunks_.clear();
    // shrink_to_fit gives the storage back, so BytesHeld falls after a Clear.
    chunks_.shrink_to_fit();
    groups_.clear();
    groups_.shrink_to_fit();
    size_ = 0;
    ++generation_;
}

void BlockMap::Append(char cell) {
    std::lock_guard lock(mutex_);
    const uint64_t chunk = size_ / kChunkCells;
    // A chunk is added only when size_ reaches a chunk boundary. Its bytes start uninitialised,
    // but only cells below size_ are read. groups_ grows by 256 entries per chunk, each ' ', so
    // the first cell folded in always wins.
    if (chunk == chunks_.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkCells));
        groups_.resize(chunks_.size() * (kChunkCells / kGroupCells), ' ');
    }
    chunks_[chunk][size_ % kChunkCells] = cell;
    char& group = groups_[size_ / kGroupCells];
    group = WorseCell(group, cell);
    ++size_;
}

uint64_t BlockMap::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

char BlockMap::Worst(uint64_t from, uint64_t count) const {
    std::lock_guard lock(mutex_);
    if (from >= size_) return ' ';
    const uint64_t end = count > size_ - from ? size_ : from + count;
    return WorstLocked(from, end);
}

char BlockMap::WorstLocked(uint64_t from, uint64_t end) const {
    char worst = ' ';
    uint64_t i = from;
    while (i < end) {
        // A group is taken in one step only when i is group-aligned and the whole group lies
        // inside the range. For example, from 100 to 10000 gives cells 100..4095 singly, group
        // 4096..8191 in one step, then 8192..9999 singly.
        if (i % kGroupCells == 0 && i + kGroupCells <= end) {
            worst = WorseCell(worst, groups_[i / kGroupCells]);
            i += kGroupCells;
        } else {
            worst = WorseCell(worst, chunks_[i / kChunkCells][i % kChunkCells]);
            ++i;
        }
    }
    return worst;
}

int CellSeverity(char cell) {
    if (cell == ' ' || cell == 0) return 0;
    if (cell == '<' || cell == '>') return 1;
    if (cell >= '1' && cell <= '6') return 2 + (cell - '1');
    return 8;
}

// The strict > keeps a on a tie, which is why of two errors the first stays.
char WorseCell(char a, char b) { return CellSeverity(b) > CellSeverity(a) ? b : a; }

std::optional<std::string> MapCellHint(const MapFrame& frame, bool scrambled, int col, int64_t row, int curCol,
                                       int64_t curRow) {
    if (scrambled) return std::string("Unknown");
    if (col == curCol && row == curRow) return std::nullopt;
    const int64_t bs = frame.BlockSize;
    // For example, row 2, col 3, block 256 and start 0 give first (2*32+3)*256 = 17152 and last
    // 17407. The last block is cut at EndLba, and a cell more than one block past the end keeps
    // the old hint.
    const int64_t first = (row * BlockMap::kColumns + col) * bs + frame.StartLba;
    int64_t last = first + bs - 1;
    if (last > frame.EndLba + bs) return std::nullopt;
    if (last > frame.EndLba) last = frame.EndLba;
    if (col < 0 || row < 0) return std::string("Out of range");
    return std::to_string(first) + "-" + std::to_string(last);
}

uint64_t BlockMap::Size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

char BlockMap::At(uint64_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= size_) return ' ';
    return chunks_[index / kChunkCells][index % kChunkCells];
}

void BlockMap::Copy(uint64_t from, uint64_t count, std::string& out) const {
    std::lock_guard lock(mutex_);
    if (from >= size_) return;
    const uint64_t end = count > size_ - from ? size_ : from + count;
    out.reserve(out.size() + (end - from));
    for (uint64_t i = from; i < end;) {
        const uint64_t offset = i % kChunkCells;
        // Each step copies up to the end of the current chunk or of the range, whichever comes
        // first.
        const uint64_t n = std::min<uint64_t>(kChunkCells - offset, end - i);
        out.append(chunks_[i / kChunkCells].get() + offset, n);
        i += n;
    }
}

size_t BlockMap::BytesHeld() const {
    std::lock_guard lock(mutex_);
    // Each allocated chunk counts in full even when only partly filled, plus the capacities of the
    // pointer and group vectors.
    return chunks_.size() * kChunkCells + chunks_.capacity() * sizeof(chunks_[0]) + groups_.capacity();
}

MapCellLook LookOfMapCell(char cell) {
    switch (cell) {
        case '1': return {0xE5E5E5, false};
        case '2': return {0xC7C7C7, false};
        case '3': return {0x919191, false};
        case '4': return {0x00FF00, false};
        case '5': return {0xFF8000, false};
        case '6': return {0xFF0000, false};
        default: return {0x0000FF, true};
    }
}

std::string MapAsText(const BlockMap& map) {
    std::string cells;
    map.Copy(0, map.Size(), cells);
    std::string text;
    // The reserve has room for one newline per row, plus one for a short last row.
    text.reserve(cells.size() + cells.size() / BlockMap::kColumns + 1);
    for (size_t i = 0; i < cells.size(); i += BlockMap::kColumns) {
        text.append(cells, i, BlockMap::kColumns);
        text.push_back('\n');
    }
    return text;
}

}  // namespace kvl
