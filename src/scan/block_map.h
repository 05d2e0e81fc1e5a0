#pragma once
// The block map's data: one byte per scanned block, in scan order, 32 cells a row. The scan
// worker appends; the window and the command line read. Storage grows in fixed chunks, so a
// 20 TB drive scanned with 256-sector blocks needs about one byte per block and nothing more.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvl {

class BlockMap {
public:
    static constexpr int kColumns = 32;
    static constexpr size_t kChunkCells = size_t{1} << 20;
    // The worst cell of every group of this many is kept as cells arrive (for the overview).
    static constexpr size_t kGroupCells = 4096;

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
    // Moves on at every Clear: a view that saw another generation starts again.
    uint64_t Generation() const;
    // The worst cell (CellSeverity) of [from, from + count), ' ' when none; its cost does not
    // grow with the count beyond one step per kGroupCells cells.
    char Worst(uint64_t from, uint64_t count) const;

private:
    char WorstLocked(uint64_t from, uint64_t end) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<char> groups_;
    uint64_t size_ = 0;
    uint64_t generation_ = 0;
};

// How bad a cell is for a summary: empty 0, a jump mark 1, classes '1'..'6' 2..7, an error 8.
int CellSeverity(char cell);
// The worse of two cells; of two errors the first.
char WorseCell(char a, char b);

// Where the map's cells lie on the drive: the scan's range and the block size chosen.
struct MapFrame {
    int64_t StartLba = 0;
    int64_t EndLba = 1;
    uint16_t BlockSize = 256;
};

// The map's hint for the cell (col, row) under the pointer (-1, -1: no cell), the grid's current
// cell being (curCol, curRow): "first-last", "Out of range", "Unknown" once the map is scrambled;
// nullopt when the hint stays as it is (the current cell, or beyond the range).
std::optional<std::string> MapCellHint(const MapFrame& frame, bool scrambled, int col, int64_t row, int curCol,
                                       int64_t curRow);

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
