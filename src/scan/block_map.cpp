#include "scan/block_map.h"

namespace kvl {

void BlockMap::Clear() {
    std::lock_guard lock(mutex_);
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
}

void BlockMap::Append(char cell) {
    std::lock_guard lock(mutex_);
    const uint64_t chunk = size_ / kChunkCells;
    if (chunk == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkCells));
    chunks_[chunk][size_ % kChunkCells] = cell;
    ++size_;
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
        const uint64_t n = std::min<uint64_t>(kChunkCells - offset, end - i);
        out.append(chunks_[i / kChunkCells].get() + offset, n);
        i += n;
    }
}

size_t BlockMap::BytesHeld() const {
    std::lock_guard lock(mutex_);
    return chunks_.size() * kChunkCells + chunks_.capacity() * sizeof(chunks_[0]);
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
    text.reserve(cells.size() + cells.size() / BlockMap::kColumns + 1);
    for (size_t i = 0; i < cells.size(); i += BlockMap::kColumns) {
        text.append(cells, i, BlockMap::kColumns);
        text.push_back('\n');
    }
    return text;
}

}  // namespace kvl
