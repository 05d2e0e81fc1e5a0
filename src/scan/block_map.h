#pragma once
// The block map's data: one byte per scanned block, in scan order, 32 cells a row. The scan
// worker appends; the window and the command line read. Storage grows in fixed chunks, so a
// 20 TB drive scanned with 256-sector blocks needs about one byte per block and nothing more.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvl {

class BlockMap {
public:
    static constexpr int kColumns = 32;
    static constexpr size_t kChunkCells = size_t{1} << 20;

    // Empties the map (every start and loop pass).
    void Clear();
    // Cell of the next block: '1'..'6', an error letter, '<' or '>'.
    void Append(char cell);
    uint64_t Size() const;
    char At(uint64_t index) const;
    // Cells [from, from + count) (clipped to the size) appended to `out`.
    void Copy(uint64_t from, uint64_t count, std::string& out) const;
    // Column and row the next block goes to.
    int NextColumn() const { return static_cast<int>(Size() % kColumns); }
    uint64_t NextRow() const { return Size() / kColumns; }
    // Bytes held for cells (for the memory figure).
    size_t BytesHeld() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    uint64_t size_ = 0;
};

// How the map draws a cell: fill colour (0xRRGGBB) and whether the cell's letter is written
// (yellow, bold, centred) on it.
struct MapCellLook {
    uint32_t fill = 0xFFFFFF;
    bool letter = false;
};
MapCellLook LookOfMapCell(char cell);

// The map as text, kColumns cells a row (one line per row).
std::string MapAsText(const BlockMap& map);

}  // namespace kvl
