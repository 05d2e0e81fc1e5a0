#pragma once
// The speed graph: its picture, its scale and its axis labels. The scan worker plots into it as
// it goes (one line per BlocksPerPixel blocks, a red mark per failed block); the window shows
// the picture whether it is visible or not, the command line writes it as PNG. The worker never
// waits for anybody: the picture is guarded by its own short lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/pixel_image.h"

namespace kvl {

// The vertical scale: kB/s per pixel, and the labels of the y axis from the bottom up.
enum class GraphScale : uint8_t { X1 = 0, X5 = 1, X10 = 2 };
int GraphDivisor(GraphScale s);
const std::array<const char*, 7>& GraphYLabels(GraphScale s);

// The size number of a sector count: n div 2 below 20479, n div 2048 below 20479999, otherwise
// n div 2048000 (the number only).
int64_t SizeNumber(int64_t sectors);
// The x labels gfs0..gfs7 of a fresh start.
std::array<std::string, 8> GraphXLabels(int64_t startLba, int64_t labelStep);

// The read-out of the pointer at (x, y) on a graph of height h: "12.3 MB/s" and "456 MB".
struct GraphReadout {
    std::string y;
    std::string x;
};
GraphReadout ReadGraphAt(int x, int y, int h, GraphScale s, int64_t sectorsPerPixel);

// One plotted speed (for reports): the graph's x, the speed in kB/s, the block's LBA.
struct GraphSample {
    int x;
    uint32_t speedKbs;
    int64_t lba;
};

class SpeedGraph {
public:
    static constexpr int kWidth = 376;
    static constexpr int kHeight = 369;
    static constexpr uint32_t kBorder = 0x696969;   // the dark 3-D shadow
    static constexpr uint32_t kGridInk = 0x606060;
    static constexpr uint32_t kLineInk = 0x008000;  // green
    static constexpr uint32_t kErrorInk = 0xFF0000;
    static constexpr uint32_t kXLabelInk = 0xC0C0C0, kYLabelInk = 0x00C000;

    SpeedGraph();

    // ClearSpeedGraph: black, the border and the dotted grid; the previous point back to 0, 0.
    void Clear();
    // A fresh start: the x labels from the range (GraphLabelStep := range div 15).
    void StartLabels(int64_t startLba, int64_t scanRange);
    // Every start and loop pass: SectorsPerPixel, BlocksPerPixel, PixelBlockCount and GraphX,
    // and the picture cleared.
    void StartPass(int64_t scanRange, uint16_t blockSize);

    // GfMul: read by the next point; the labels follow.
    void SetScale(GraphScale s) { scale_.store(s); }
    GraphScale Scale() const { return scale_.load(); }

    // The graph part of a painted block (worker): a point every BlocksPerPixel blocks once a
    // speed has been measured.
    void BlockPainted(uint32_t speedKbs, bool speedValid, int64_t lba);
    // The red mark of a failed block (worker): down to the bottom, x does not move.
    void ErrorMark();

    // The picture, when it changed since `version` (then `version` moves on).
    bool Snapshot(PixelImage& out, uint64_t& version) const;
    uint64_t Version() const { return version_.load(std::memory_order_acquire); }
    PixelImage Picture() const;
    // The picture with its axis labels, as the window shows it (for PNG files).
    PixelImage LabelledPicture() const;

    int64_t SectorsPerPixel() const;
    std::array<std::string, 8> XLabels() const;
    std::vector<GraphSample> Samples() const;

    // Plot state, for tests and the window's read-out.
    struct Plot {
        int64_t SectorsPerPixel = 0;
        uint32_t BlocksPerPixel = 0;
        uint32_t PixelBlockCount = 0;
        int32_t GraphX = 0, GraphY = 0, GraphPrevX = 0, GraphPrevY = 0;
    };
    Plot State() const;

private:
    void ClearLocked();

    mutable std::mutex mutex_;
    PixelImage canvas_;
    Plot plot_;
    int64_t labelStep_ = 0;
    std::array<std::string, 8> xLabels_{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::vector<GraphSample> samples_;
    std::atomic<GraphScale> scale_{GraphScale::X1};
    std::atomic<uint64_t> version_{1};
};

}  // namespace kvl
