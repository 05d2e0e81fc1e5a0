#pragma once
// The block map at a glance: a summary of at most 64 x 32 cells, each the worst of the blocks it
// covers, as text with a legend (the command line) and as a picture in the map's colours and
// letters (PNG files of the command line and of the window's pop-up menu).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/pixel_image.h"
#include "scan/block_map.h"

namespace kvl {

struct MapSummary {
    uint64_t blocksPerCell = 1;
    int columns = BlockMap::kColumns;
    std::vector<std::string> rows;
};

// Up to 1024 blocks: the map itself, 32 cells a row. More: 64 cells a row and at most 32 rows,
// each cell the worst of the blocks it covers.
MapSummary SummarizeMap(const BlockMap& map);

// The summary as lines: each row led by its first LBA when the cells lie in LBA order (not
// `scrambled`), then a legend line with the class bounds' labels (scTim5 .. scTim600).
std::string MapSummaryText(const BlockMap& map, const MapFrame& frame, bool scrambled,
                           const std::array<std::string, 5>& boundLabels);

// Cell geometry of the map and its pictures.
inline constexpr int kMapCellWidth = 10, kMapCellHeight = 19;
inline constexpr uint32_t kMapLetterInk = 0xFFFF00;

// Paints one cell (fill, and the letter centred in bold yellow) at (x, y).
void PaintMapCell(PixelImage& img, int x, int y, char cell);
// The summary as a picture: kMapCellWidth x kMapCellHeight a cell on white.
PixelImage MapPicture(const BlockMap& map);

}  // namespace kvl
