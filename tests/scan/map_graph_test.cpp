// The block map's hint, summary and pictures, and the speed graph's plot, scale and labels.
#include <gtest/gtest.h>

#include "scan/block_map.h"
#include "scan/map_picture.h"
#include "scan/speed_graph.h"

namespace kvl {
namespace {

struct HintCase {
    const char* name;
    int col;
    int64_t row;
    const char* want;  // nullptr: the hint stays as it is
};

// The frame's cells are 256 sectors each, 32 to a row: cell (3, 1) is block 35, 35 × 256 = 8960 to
// 9215. Block 39 at (7, 1) starts at 9984 and stops at EndLba 10000, not 10239. Block 40 at (8, 1)
// would start at 10240, past the end, so it gets no hint. The last two arguments name the grid's
// current cell (0, 2), which also gets no hint.
TEST(MapHint, CellsOfTheRange) {
    // Block 256 from LBA 0 to 10000: 39 whole blocks and a partial one of 16 sectors.
    const MapFrame frame{0, 10000, 256};
    const HintCase cases[] = {
        {"cell (3, 1)", 3, 1, "8960-9215"},
        {"the first cell", 0, 0, "0-255"},
        {"the last partial block ends at EndLba", 7, 1, "9984-10000"},
        {"beyond the end by more than one block", 8, 1, nullptr},
        {"no cell under the pointer", -1, -1, "Out of range"},
        {"the grid's current cell", 0, 2, nullptr},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The false argument keeps the cells tied to their LBAs; the loop after this one passes
        // true.
        const std::optional<std::string> hint = MapCellHint(frame, false, c.col, c.row, 0, 2);
        if (c.want) {
            ASSERT_TRUE(hint.has_value());
            EXPECT_EQ(*hint, c.want);
        } else {
            // The streamed *hint is evaluated only when the expectation fails, that is when the
            // hint has a value, so the dereference is never made on an empty optional.
            EXPECT_FALSE(hint.has_value()) << *hint;
        }
    }
    // The first cell starts at the frame's StartLba, 2048, and holds one block: 2048 + 255 = 2303.
    EXPECT_EQ(MapCellHint(MapFrame{2048, 1000000, 256}, false, 0, 0, 5, 5), "2048-2303");
    // Once the cells no longer follow the LBAs, every cell says so.
    for (const HintCase& c : cases) EXPECT_EQ(MapCellHint(frame, true, c.col, c.row, 0, 2), "Unknown") << c.name;
}

TEST(BlockMapStore, WorstOfARangeUsesTheGroups) {
    BlockMap map;
    // Three whole groups plus a partial one, so the checked ranges cross group edges and end
    // inside the last group.
    const uint64_t n = 3 * BlockMap::kGroupCells + 100;
    // A class-5 cell at 5000, an error cell 'x' at 9000 and a jump mark '>' at 12300; every other
    // cell is class 1.
    for (uint64_t i = 0; i < n; ++i) map.Append(i == 5000 ? '5' : i == 9000 ? 'x' : i == 12300 ? '>' : '1');
    EXPECT_EQ(map.Worst(0, 4096), '1');
    EXPECT_EQ(map.Worst(0, 8192), '5');
    EXPECT_EQ(map.Worst(4999, 2), '5');
    // 'x' outranks '5', so the whole map reports the error cell.
    EXPECT_EQ(map.Worst(0, n), 'x');
    EXPECT_EQ(map.Worst(9001, n), '1');  // a jump mark is not worse than a class
    // A range holding only the mark gives the mark itself.
    EXPECT_EQ(map.Worst(12300, 1), '>');
    // A range starting at or past the last cell has no cells and gives a blank.
    EXPECT_EQ(map.Worst(n, 10), ' ');
    const uint64_t g = map.Generation();
    map.Clear();
    // Clear changes the generation, so a holder of the old value can tell the map was emptied.
    EXPECT_NE(map.Generation(), g);
    EXPECT_EQ(map.Worst(0, n), ' ');
}

TEST(MapSummaryOf, SmallMapsAsTheyAreBigOnesWorstOfTheirCells) {
    BlockMap small;
    // 40 blocks, one cell each: row 0 holds cells 0 to 31, and row 1 the last 8, with 'T' at block
    // 33.
    for (int i = 0; i < 40; ++i) small.Append(i == 33 ? 'T' : '1');
    MapSummary s = SummarizeMap(small);
    EXPECT_EQ(s.blocksPerCell, 1u);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[1], "1T111111");

    // 5000 blocks at 3 a cell make ceil(5000 / 3) = 1667 cells: 26 full rows of 64 (1664 cells)
    // and a last row of 3.
    BlockMap big;  // 5000 blocks: 64 cells a row, 3 blocks a cell
    for (int i = 0; i < 5000; ++i) big.Append(i == 4000 ? '6' : i == 4001 ? 'S' : '2');
    s = SummarizeMap(big);
    EXPECT_EQ(s.blocksPerCell, 3u);
    EXPECT_EQ(s.columns, 64);
    ASSERT_EQ(s.rows.size(), 27u);  // 1667 cells
    // Cell 20 × 64 + 53 = 1333 covers blocks 3999 to 4001 and holds both '6' and 'S'; 'S' is the
    // one shown, so it ranks above class 6.
    EXPECT_EQ(s.rows[20][53], 'S');  // blocks 3999..4001
    EXPECT_EQ(s.rows[26].size(), 1667u - 26 * 64);
    // The labels list gives the legend its thresholds; the last one, "600", becomes the ">600 ms"
    // entry of class 6.
    const std::string text = MapSummaryText(big, MapFrame{1000, 1281000, 256}, false, {"5", "20", "50", "200", "600"});
    // Each row starts with its first LBA right-aligned in 7 characters, then a space and the row's
    // cells.
    EXPECT_EQ(text.substr(0, 9), "   1000 2");
    EXPECT_NE(text.find("\n  50152 2"), std::string::npos) << text;  // 1000 + 64 x 3 x 256
    EXPECT_NE(text.find("a cell the worst of 3 blocks"), std::string::npos);
    EXPECT_NE(text.find("6 >600 ms"), std::string::npos);
}

// One cell for each class and error mark in order; classes 1 to 6 fill with their own colours, and
// every error or jump mark fills with 0x0000FF.
TEST(MapPictureOf, FillsAndLettersByAFewPixels) {
    const struct {
        char cell;
        uint32_t fill;
    } cases[] = {{'1', 0xE5E5E5}, {'2', 0xC7C7C7}, {'3', 0x919191}, {'4', 0x00FF00}, {'5', 0xFF8000}, {'6', 0xFF0000},
                 {'*', 0x0000FF}, {'x', 0x0000FF}, {'S', 0x0000FF}, {'!', 0x0000FF}, {'0', 0x0000FF}, {'A', 0x0000FF},
                 {'T', 0x0000FF}, {'N', 0x0000FF}, {'R', 0x0000FF}, {'W', 0x0000FF}, {'<', 0x0000FF}, {'>', 0x0000FF}};
    BlockMap map;
    for (const auto& c : cases) map.Append(c.cell);
    const PixelImage img = MapPicture(map);
    // The picture is 320 wide and 19 high, one row of cells for these 18 blocks.
    ASSERT_EQ(img.Width(), 320);
    ASSERT_EQ(img.Height(), 19);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int x = static_cast<int>(i) * kMapCellWidth;
        SCOPED_TRACE(cases[i].cell);
        EXPECT_EQ(img.At(x, 0), cases[i].fill);
        // The pixel 9 to the right on row 18 has the fill too, so a cell's fill reaches that far.
        EXPECT_EQ(img.At(x + 9, 18), cases[i].fill);
        // Counts the letter-ink pixels inside the cell.
        int yellow = 0;
        for (int y = 0; y < kMapCellHeight; ++y)
            for (int dx = 0; dx < kMapCellWidth; ++dx) yellow += img.At(x + dx, y) == kMapLetterInk;
        // Class cells carry no letter; error cells theirs, inside the cell's middle rows.
        if (cases[i].fill != 0x0000FF) EXPECT_EQ(yellow, 0);
        else EXPECT_GT(yellow, 5);
        // Row 5 never carries letter ink, so the letters are drawn below it.
        for (int dx = 0; dx < kMapCellWidth; ++dx) EXPECT_NE(img.At(x + dx, 5), kMapLetterInk);
    }
    // Past the 18 cells the row is white.
    EXPECT_EQ(img.At(319, 0), 0xFFFFFFu);  // no block: white
}

TEST(Graph, YOfASpeedByTheScale) {
    const struct {
        GraphScale scale;
        uint32_t kbs;
        int32_t y;
        int drawnAt;
    } cases[] = {
        {GraphScale::X5, 10800, 169, 169},
        {GraphScale::X1, 10800, 330, 330},
        {GraphScale::X10, 2700, 269, 269},
        {GraphScale::X1, 100270, -1, 0},  // above the top: drawn at 0
    };
    for (const auto& c : cases) {
        SpeedGraph g;
        g.SetScale(c.scale);
        // The pass spans 1000 sectors.
        g.StartPass(1000, 256);  // BlocksPerPixel 0: every block draws
        g.BlockPainted(c.kbs, false, 0);
        EXPECT_EQ(g.State().GraphX, 0) << "no point before the first speed sample";
        // Two speed samples make the first line segment, from x 0 to x 1.
        g.BlockPainted(c.kbs, true, 0);
        g.BlockPainted(c.kbs, true, 256);
        EXPECT_EQ(g.State().GraphY, c.y);
        EXPECT_EQ(g.State().GraphX, 2);
        const PixelImage p = g.Picture();
        // Both points share one y, so the segment is flat: ink at drawnAt and none on the row
        // below. A speed above the top has GraphY -1 but is drawn clamped at row 0.
        EXPECT_EQ(p.At(1, c.drawnAt), SpeedGraph::kLineInk) << c.kbs;
        EXPECT_EQ(p.At(1, c.drawnAt + 1), 0u);
    }
}

TEST(Graph, PointsEveryBlocksPerPixelAndTheErrorMark) {
    SpeedGraph g;
    // The pass spans 376 × 2048 sectors, so a pixel covers 2048 sectors, that is 8 blocks of 256.
    g.StartPass(376 * 2048, 256);  // 2048 sectors a pixel, 8 blocks
    EXPECT_EQ(g.State().SectorsPerPixel, 2048);
    EXPECT_EQ(g.State().BlocksPerPixel, 8u);
    // 16 blocks at 8 a pixel give exactly two points.
    for (int i = 0; i < 16; ++i) g.BlockPainted(27100, true, i * 256);
    EXPECT_EQ(g.State().GraphX, 2);
    EXPECT_EQ(g.Picture().At(1, 269), SpeedGraph::kLineInk);
    g.ErrorMark();
    EXPECT_EQ(g.State().GraphX, 2);
    // The error mark keeps GraphX where it was and moves the previous y to the bottom row, 368.
    EXPECT_EQ(g.State().GraphPrevY, 368);
    EXPECT_EQ(g.Picture().At(2, 368), SpeedGraph::kErrorInk);
    EXPECT_EQ(g.Picture().At(2, 360), SpeedGraph::kErrorInk);  // the line down to the bottom
    ASSERT_EQ(g.Samples().size(), 2u);
    // Points are sampled on the last block of each pixel: blocks 7 and 15, the second at LBA 15 ×
    // 256 = 3840.
    EXPECT_EQ(g.Samples()[1].lba, 15 * 256);
    // ClearSpeedGraph: black with its dotted grid, the previous point back at 0, 0.
    g.Clear();
    const PixelImage p = g.Picture();
    // After Clear, row 368 at x 2 is border again, not error ink.
    EXPECT_EQ(p.At(2, 368), SpeedGraph::kBorder);
    EXPECT_EQ(p.At(101, 200), 0u);
    EXPECT_EQ(p.At(25, 6), SpeedGraph::kGridInk);
    EXPECT_EQ(p.At(25, 9), 0u);  // dotted
    EXPECT_EQ(p.At(42, 31), SpeedGraph::kGridInk);
    EXPECT_EQ(g.State().GraphPrevY, 0);
}

TEST(Graph, LabelsAndReadOut) {
    // Each label step is twice the second argument in sectors, shown in KB here: 2000 sectors of
    // 512 bytes are 1000 KB. The unit grows with the size: 2000000 sectors × 512 / 2^20 = 976 MB.
    EXPECT_EQ(GraphXLabels(0, 1000), (std::array<std::string, 8>{"0", "1000", "2000", "3000", "4000", "5000", "6000", "7000"}));
    EXPECT_EQ(GraphXLabels(0, 10420060)[1], "10");   // 20840120 sectors: Gb
    EXPECT_EQ(GraphXLabels(0, 1000000)[1], "976");  // 2000000 sectors: Mb
    EXPECT_EQ(std::string(GraphYLabels(GraphScale::X5)[6]), "20 (Mb/s)");
    EXPECT_EQ(std::string(GraphYLabels(GraphScale::X10)[0]), "1.4");
    const GraphReadout r = ReadGraphAt(10, 169, 369, GraphScale::X1, 2042 * 3);
    EXPECT_EQ(r.y, "53.9 MB/s");
    EXPECT_EQ(r.x, "30 MB");
    // The top-left point on the X5 scale reads 20.0 MB/s, the same top as that scale's "20 (Mb/s)"
    // label.
    EXPECT_EQ(ReadGraphAt(0, 0, 369, GraphScale::X5, 1).y, "20.0 MB/s");
}

// The signature is 8 bytes. The IHDR chunk follows its 4-byte length, so its type sits at 12, and
// width 3 and height 2 follow it as big-endian 32-bit numbers. IEND's type sits 8 bytes from the
// end, before its 4-byte CRC.
TEST(PixelPicture, PngHasItsHeaderAndSize) {
    PixelImage img(3, 2, 0x123456);
    const std::string png = img.PngBytes();
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\3\0\0\0\2", 8));
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

}  // namespace
}  // namespace kvl
