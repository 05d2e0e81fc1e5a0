/*
 * Reduces a block map to a grid of cells and renders that grid in two ways: as text with
 * address-led rows and a legend, or as a pixel image. Small maps keep their own cells, 32 a row.
 * Bigger maps get 64-cell rows in which each cell holds the worst of a run of blocks.
 * MapSummaryText and MapPicture both call SummarizeMap, so they show the same grid.
 */
#include "scan/map_picture.h"

#include <algorithm>

namespace kvl {

MapSummary SummarizeMap(const BlockMap& map) {
    MapSummary s;
    const uint64_t n = map.Size();
    constexpr uint64_t kWideColumns = 64, kMaxRows = 32;
    // Up to kColumns squared blocks, the cells are copied as they are and cut into rows of
    // kColumns. The last row may be shorter.
    if (n <= uint64_t{BlockMap::kColumns} * BlockMap::kColumns) {
        std::string cells;
        map.Copy(0, n, cells);
        for (size_t i = 0; i < cells.size(); i += BlockMap::kColumns) s.rows.push_back(cells.substr(i, BlockMap::kColumns));
        return s;
    }
    s.columns = static_cast<int>(kWideColumns);
    // Ceiling division keeps the grid within 64 by 32 cells. For example, 5000 blocks give
    // ceil(5000/2048) = 3 blocks a cell and ceil(5000/3) = 1667 cells. That makes 26 full rows and
    // a 27th row of 3 cells.
    s.blocksPerCell = (n + kWideColumns * kMaxRows - 1) / (kWideColumns * kMaxRows);
    const uint64_t cells = (n + s.blocksPerCell - 1) / s.blocksPerCell;
    for (uint64_t c = 0; c < cells; ++c) {
        // A new row starts every 64 cells, so only the last row can be short.
        if (c % kWideColumns == 0) s.rows.emplace_back();
        s.rows.back().push_back(map.Worst(c * s.blocksPerCell, s.blocksPerCell));
    }
    return s;
}

std::string MapSummaryText(const BlockMap& map, const MapFrame& frame, bool scrambled,
                           const std::array<std::string, 5>& l) {
    const MapSummary s = SummarizeMap(map);
    // Blocks covered by one row. For a small map this is 1 * 32. Row r then starts at StartLba + r
    // * rowBlocks * BlockSize. For example, 3 blocks a cell with 256-sector blocks put row 1 at
    // StartLba + 49152.
    const uint64_t rowBlocks = s.blocksPerCell * static_cast<uint64_t>(s.columns);
    // Every address is padded to the digit count of EndLba, so the rows line up.
    const size_t width = std::to_string(frame.EndLba).size();
    std::string text;
    for (size_t r = 0; r < s.rows.size(); ++r) {
        // In scan order a row holds no single address range, so the address column is dropped.
        if (!scrambled) {
            std::string lba = std::to_string(frame.StartLba + static_cast<int64_t>(r * rowBlocks) * frame.BlockSize);
            text += std::string(width > lba.size() ? width - lba.size() : 0, ' ') + lba + ' ';
        }
        text += s.rows[r] + '\n';
    }
    text += "Map: " + std::to_string(map.Size()) + " blocks of " + std::to_string(frame.BlockSize) + " sectors";
    if (s.blocksPerCell > 1) text += ", a cell the worst of " + std::to_string(s.blocksPerCell) + " blocks";
    text += scrambled ? " (in scan order)" : ", each row led by its first LBA";
    text += "\n  1 <" + l[0] + " ms, 2 <" + l[1] + " ms, 3 <" + l[2] + " ms, 4 <" + l[3] + " ms, 5 <" + l[4] +
            " ms, 6 >" + l[4] + " ms; x * S ! 0 A T N R W errors; < > jumps\n";
    return text;
}

void PaintMapCell(PixelImage& img, int x, int y, char cell) {
    const MapCellLook look = LookOfMapCell(cell);
    img.FillRect(x, y, kMapCellWidth, kMapCellHeight, look.fill);
    if (!look.letter) return;
    const char text[2] = {cell, 0};
    const int w = PixelImage::TextWidth(text, true);
    // Centres the letter in the cell from its measured bold width and the fixed text height.
    img.Text(x + (kMapCellWidth - w) / 2, y + (kMapCellHeight - PixelImage::kTextHeight) / 2, text, kMapLetterInk, true);
}

PixelImage MapPicture(const BlockMap& map) {
    const MapSummary s = SummarizeMap(map);
    // An empty map still gets an image one row high.
    const int rows = std::max<int>(1, static_cast<int>(s.rows.size()));
    PixelImage img(s.columns * kMapCellWidth, rows * kMapCellHeight, 0xFFFFFF);
    for (size_t r = 0; r < s.rows.size(); ++r) {
        for (size_t c = 0; c < s.rows[r].size(); ++c) {
            PaintMapCell(img, static_cast<int>(c) * kMapCellWidth, static_cast<int>(r) * kMapCellHeight, s.rows[r][c]);
        }
    }
    return img;
}

}  // namespace kvl
