/*
 * Draws the scan's speed graph into a pixel canvas guarded by one mutex, and formats its axis
 * labels and the pointer read-out. StartPass works out how many blocks make one pixel and clears
 * the canvas. BlockPainted counts blocks and, once the count reaches BlocksPerPixel, draws a
 * segment from the previous point to the next x. ErrorMark draws a drop to the bottom at the
 * current x. Every change to the canvas bumps version_ under the mutex, so Snapshot copies the
 * canvas only when it changed since the caller's version, and readers always take copies under the
 * same lock.
 */
#include "scan/speed_graph.h"

#include <algorithm>
#include <cstdio>

namespace kvl {

int GraphDivisor(GraphScale s) {
    switch (s) {
        case GraphScale::X1: return 271;
        case GraphScale::X5: return 54;
        case GraphScale::X10: return 27;
    }
    // Reached only for a value outside the three enumerators; it falls back to the X1 divisor.
    return 271;
}

const std::array<const char*, 7>& GraphYLabels(GraphScale s) {
    static const std::array<const char*, 7> x1 = {"14", "28", "42", "56", "70", "84", "98 (Mb/s)"};
    static const std::array<const char*, 7> x5 = {"3", "6", "8", "11", "14", "16", "20 (Mb/s)"};
    static const std::array<const char*, 7> x10 = {"1.4", "2.8", "4.2", "5.6", "7.0", "8.4", "9.8 (Mb/s)"};
    switch (s) {
        case GraphScale::X5: return x5;
        case GraphScale::X10: return x10;
        default: return x1;
    }
}

int64_t SizeNumber(int64_t n) {
    // Example: 1,000,000 sectors is not below 20479 but is below 20479999, so it gives 1,000,000 /
    // 2048 = 488.
    if (n < 20479) return n / 2;
    if (n < 20479999) return n / 2048;
    return n / 2048000;
}

std::array<std::string, 8> GraphXLabels(int64_t startLba, int64_t labelStep) {
    std::array<std::string, 8> out;
    // Labels sit two label steps apart: with start 0 and step 1000, label k shows
    // SizeNumber(2000k), so label 3 is SizeNumber(6000) = 3000.
    for (int k = 0; k < 8; ++k) out[static_cast<size_t>(k)] = std::to_string(SizeNumber(startLba + 2 * k * labelStep));
    return out;
}

GraphReadout ReadGraphAt(int x, int y, int h, GraphScale s, int64_t sectorsPerPixel) {
    const double top = s == GraphScale::X1 ? 99.5 : s == GraphScale::X5 ? 20.0 : 10.0;
    // y counts down from the top, so v grows upward: with h = 369 at X1, y = 0 gives 99.5 and y =
    // 369 gives 0; a zero height gives 0 instead of dividing by zero.
    const double v = h > 0 ? (h - y) * top / h : 0.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB/s", v);
    return {buf, std::to_string(int64_t{x} * sectorsPerPixel / 2042) + " MB"};
}

SpeedGraph::SpeedGraph() : canvas_(kWidth, kHeight, 0) { ClearLocked(); }

void SpeedGraph::ClearLocked() {
    canvas_.Fill(0x000000);
    canvas_.Frame(0, 0, kWidth, kHeight, kBorder);
    for (int k = 0; k <= 15; ++k) {
        // Integer spacing kWidth/15 = 25, so the 16 lines fall at x = 0, 25, ..., 375, the last
        // one on the rightmost column.
        const int x = k * (kWidth / 15);
        canvas_.Line(x, 0, x, kHeight - 1, kGridInk, true);
    }
    for (int k = 0; k <= 14; ++k) {
        // Rows are kHeight/14 = 26 pixels apart, starting 5 pixels down.
        const int y = 5 + k * (kHeight / 14);
        canvas_.Line(0, y, kWidth - 1, y, kGridInk, true);
    }
    // The next point's segment starts here; BlockPainted replaces GraphPrevY at GraphX 0, so the
    // first segment does not rise from the top edge.
    plot_.GraphPrevX = 0;
    plot_.GraphPrevY = 0;
    // Called with the lock held, from Clear and StartPass, and from the constructor.
    version_.fetch_add(1, std::memory_order_acq_rel);
}

void SpeedGraph::Clear() {
    std::lock_guard lock(mutex_);
    ClearLocked();
}

void SpeedGraph::StartLabels(int64_t startLba, int64_t scanRange) {
    std::lock_guard lock(mutex_);
    // Example: a range of 1,500,000 sectors gives a step of 100,000, so the eight labels span 14
    // steps.
    labelStep_ = scanRange / 15;
    xLabels_ = GraphXLabels(startLba, labelStep_);
    version_.fetch_add(1, std::memory_order_acq_rel);
}

void SpeedGraph::StartPass(int64_t scanRange, uint16_t blockSize) {
    std::lock_guard lock(mutex_);
    plot_.PixelBlockCount = 0;
    plot_.GraphX = 0;
    plot_.SectorsPerPixel = scanRange / kWidth;
    // Example: 3,760,000 sectors give 10,000 sectors per pixel and, with 256-sector blocks, 39
    // blocks per pixel; a zero block size gives 0, and then every block draws a point.
    plot_.BlocksPerPixel = blockSize ? static_cast<uint32_t>(plot_.SectorsPerPixel / blockSize) : 0;
    samples_.clear();
    ClearLocked();
}

void SpeedGraph::BlockPainted(uint32_t speedKbs, bool speedValid, int64_t lba) {
    std::lock_guard lock(mutex_);
    Plot& p = plot_;
    // Pre-increment: with 39 blocks per pixel, the 39th block since the last point passes; with 0
    // or 1, every block passes.
    if (++p.PixelBlockCount < p.BlocksPerPixel) return;
    p.PixelBlockCount = 0;
    // Example: 27,100 kB/s at X1 divided by 271 is 100, so GraphY = 369 - 100 = 269; speeds above
    // the top make GraphY negative, and drawing clamps it to 0.
    p.GraphY = kHeight - static_cast<int32_t>(speedKbs / static_cast<uint32_t>(GraphDivisor(scale_.load())));
    // An unmeasured speed still uses up the pixel's block count and sets GraphY, but draws nothing
    // and leaves GraphX in place.
    if (!speedValid) return;
    // The first point of a pass starts its segment at its own height rather than at the cleared
    // previous point.
    if (p.GraphX == 0) p.GraphPrevY = p.GraphY;
    const int32_t y = std::max(p.GraphY, 0);
    canvas_.Line(p.GraphPrevX, p.GraphPrevY, p.GraphX, y, kLineInk);
    p.GraphPrevX = p.GraphX;
    p.GraphPrevY = y;
    // Samples stop at the right edge, so a pass records at most one sample per column, while
    // GraphX keeps counting.
    if (p.GraphX < kWidth) samples_.push_back({p.GraphX, speedKbs, lba});
    p.GraphX += 1;
    version_.fetch_add(1, std::memory_order_acq_rel);
}

void SpeedGraph::ErrorMark() {
    std::lock_guard lock(mutex_);
    Plot& p = plot_;
    // The mark runs from the last point straight down to the bottom row at the current x, and the
    // next segment starts from that bottom point.
    p.GraphY = kHeight - 1;
    canvas_.Line(p.GraphPrevX, p.GraphPrevY, p.GraphX, p.GraphY, kErrorInk);
    p.GraphPrevX = p.GraphX;
    p.GraphPrevY = p.GraphY;
    version_.fetch_add(1, std::memory_order_acq_rel);
}

bool SpeedGraph::Snapshot(PixelImage& out, uint64_t& version) const {
    std::lock_guard lock(mutex_);
    const uint64_t v = version_.load(std::memory_order_acquire);
    // Unchanged since the caller's version: no copy is made and the version stays.
    if (v == version) return false;
    out = canvas_;
    version = v;
    return true;
}

PixelImage SpeedGraph::Picture() const {
    std::lock_guard lock(mutex_);
    return canvas_;
}

PixelImage SpeedGraph::LabelledPicture() const {
    PixelImage img = Picture();
    const std::array<std::string, 8> xs = XLabels();
    // X labels step 50 pixels along the bottom; y labels step 50 pixels upward from the bottom
    // row.
    for (int k = 0; k < 8; ++k) img.Text(k * 50 + 2, kHeight - 11, xs[static_cast<size_t>(k)], kXLabelInk);
    const auto& ys = GraphYLabels(Scale());
    for (int k = 0; k < 7; ++k) img.Text(3, kHeight - 11 - (k + 1) * 50, ys[static_cast<size_t>(k)], kYLabelInk);
    return img;
}

int64_t SpeedGraph::SectorsPerPixel() const {
    std::lock_guard lock(mutex_);
    return plot_.SectorsPerPixel;
}

std::array<std::string, 8> SpeedGraph::XLabels() const {
    std::lock_guard lock(mutex_);
    return xLabels_;
}

std::vector<GraphSample> SpeedGraph::Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

SpeedGraph::Plot SpeedGraph::State() const {
    std::lock_guard lock(mutex_);
    return plot_;
}

}  // namespace kvl
