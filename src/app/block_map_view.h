#pragma once
// The block map of the Tests page (`Grid`): 32 cells a row, 10 x 19 pixels a cell, painted
// straight from the block map's one byte per block: only the rows in view are read and drawn, so
// a 20 TB drive's map costs no more to paint or scroll than a small one's, and holds nothing per
// cell. Beside the cells, an overview strip shows the whole map at once (each pixel the worst of
// the blocks it covers); a click there scrolls the map to that place.
#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "scan/block_map.h"

namespace kvl::ui {

class MapOverview;

class BlockMapView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit BlockMapView(QWidget* parent);
    // The map it shows (the scan's; an empty one until then).
    void SetMap(const BlockMap* map);
    const BlockMap& Map() const { return *map_; }

    // The map was appended to or emptied: the rows follow, and the newest row comes into view
    // when the view was at the bottom (or the map is new).
    void Grew();
    // Where the cells lie, and whether they still map linearly to LBAs (the hint needs both).
    void SetFrame(const MapFrame& frame) { frame_ = frame; }
    void SetScrambled(bool scrambled) { scrambled_ = scrambled; }
    // GridMouseMove wired to the pointer's moves, or nothing.
    void SetHintWired(bool on) { hintWired_ = on; }
    bool HintWired() const { return hintWired_; }

    // The rows the grid has: every full row and the one the next block goes to.
    uint64_t Rows() const { return cells_ / BlockMap::kColumns + 1; }
    // The rows the whole range will take (the overview's scale): at least the rows there are.
    uint64_t RangeRows() const;
    uint64_t FirstVisibleRow() const;
    int VisibleRows() const;
    void ScrollToRow(uint64_t row);
    // The cell under a point of the viewport: (-1, -1) when there is none.
    void CellAt(QPoint p, int& col, int64_t& row) const;
    // The place of map cell `index` in the viewport (when in view).
    QRect CellRect(uint64_t index) const;
    // GridMouseMove at a point of the viewport.
    void MouseMovedTo(QPoint p);
    MapOverview* Overview() const { return overview_; }

    // The pop-up menu's "Save picture...".
    std::function<void()> onSavePicture;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateRange();
    void ShowHint();

    BlockMap empty_;
    const BlockMap* map_ = &empty_;
    MapOverview* overview_;
    uint64_t cells_ = 0;
    uint64_t generation_ = ~uint64_t{0};
    MapFrame frame_;
    bool scrambled_ = false;
    bool hintWired_ = true;
    int currentCol_ = 0;
    int64_t currentRow_ = 0;
    QTimer hintPause_;
    QPoint hintAt_;
    std::string rowBuffer_;  // the cells of the rows in view, reused by every paint
    std::array<QString, 256> letters_;
};

// The whole map in a strip of pixels: each the worst of the blocks it covers; a click scrolls
// the map there.
class MapOverview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 14;
    explicit MapOverview(BlockMapView* grid);
    // The map's row that pixel row y stands for.
    uint64_t RowAt(int y) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    BlockMapView* grid_;
};

}  // namespace kvl::ui
