/*
 * Paints the Tests page's block map and its overview strip straight from a BlockMap, one byte per
 * block. Grew is the only step that takes in new cells: it records the cell count in cells_,
 * resets the scroll range and follows the newest row while the view sits at the bottom. Each paint
 * copies just the rows in view into a reused buffer and draws no cell past cells_. Pointer moves
 * build a hint that a single-shot timer shows after a pause, and the child MapOverview reads the
 * grid's rows, scroll position and RangeRows to draw its strip and to scroll the grid on a click.
 */
#include "app/block_map_view.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "scan/map_picture.h"

namespace kvl::ui {

namespace {
// Cell size shared with the saved picture, so hit tests, CellRect and paint agree with it.
constexpr int kW = kMapCellWidth, kH = kMapCellHeight;
constexpr int kHintPauseMs = 500;
QColor Rgb(uint32_t rgb) { return QColor::fromRgb(rgb); }
}  // namespace

BlockMapView::BlockMapView(QWidget* parent) : QAbstractScrollArea(parent), overview_(new MapOverview(this)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);  // the 3-D border
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    f.setBold(true);
    setFont(f);
    // One prebuilt string per byte value, so painting a letter builds no new string per cell.
    for (int c = 0; c < 256; ++c) letters_[static_cast<size_t>(c)] = QString(QChar::fromLatin1(static_cast<char>(c)));
    hintPause_.setSingleShot(true);
    hintPause_.setInterval(kHintPauseMs);
    connect(&hintPause_, &QTimer::timeout, this, [this] { ShowHint(); });
    setToolTip(QStringLiteral("LBA 0-0"));
    // Lays out the scroll range and the current row for the empty map before any scan exists.
    Grew();
}

void BlockMapView::SetMap(const BlockMap* map) {
    map_ = map ? map : &empty_;
    // Forgetting the generation makes the next Grew take the restart path even when the new map's
    // size and generation match the old one's.
    generation_ = ~uint64_t{0};
    Grew();
}

uint64_t BlockMapView::FirstVisibleRow() const { return static_cast<uint64_t>(verticalScrollBar()->value()); }

// From the grid's own size: a hidden window's viewport is laid out only when it is shown.
int BlockMapView::VisibleRows() const { return std::max(1, (height() - 2 * frameWidth()) / kH); }

void BlockMapView::UpdateRange() {
    const uint64_t rows = Rows();
    const int page = VisibleRows();
    // The bar's maximum is the first row of the last full page: 100 rows and a 20-row page give
    // 80; when every row fits, 0. It is clamped because the scroll bar holds an int.
    const int max = static_cast<int>(std::min<uint64_t>(rows > static_cast<uint64_t>(page) ? rows - page : 0, INT32_MAX));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, max);
}

void BlockMapView::Grew() {
    const uint64_t generation = map_->Generation();
    const uint64_t cells = map_->Size();
    // Nothing appended or emptied since the last pump, so there is nothing to lay out or repaint.
    if (generation == generation_ && cells == cells_) return;
    // A new generation means the map was emptied or replaced, not appended to.
    const bool restart = generation != generation_;
    generation_ = generation;
    const uint64_t rowsBefore = restart ? 0 : Rows();
    // Like a terminal: new rows pull the view along only while it is at the bottom.
    const bool following = restart || verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    cells_ = cells;
    UpdateRange();
    if (restart || Rows() != rowsBefore) {
        // The grid's current row is the one the next block goes to, scrolled into view.
        currentCol_ = 0;
        // The last row, the one the next block goes to: 64 cells give Rows() 3 and current row 2.
        currentRow_ = static_cast<int64_t>(Rows() - 1);
        const uint64_t first = FirstVisibleRow();
        const uint64_t current = static_cast<uint64_t>(currentRow_);
        if (following && (restart || current < first || current >= first + static_cast<uint64_t>(VisibleRows()))) {
            // Puts the current row on the bottom line of the view: current row 49 with 20 visible
            // rows makes row 30 the first.
            ScrollToRow(current + 1 > static_cast<uint64_t>(VisibleRows()) ? current + 1 - VisibleRows() : 0);
        }
    }
    viewport()->update();
    overview_->update();
}

uint64_t BlockMapView::RangeRows() const {
    const int64_t range = frame_.EndLba - frame_.StartLba;
    const uint64_t blocks =
        range > 0 && frame_.BlockSize > 0 ? static_cast<uint64_t>((range + frame_.BlockSize - 1) / frame_.BlockSize) : 0;
    // A random walk or a jump may paint more blocks than the range holds.
    return std::max(Rows(), blocks / BlockMap::kColumns + 1);
}

void BlockMapView::ScrollToRow(uint64_t row) {
    verticalScrollBar()->setValue(static_cast<int>(std::min<uint64_t>(row, INT32_MAX)));
}

// The deltas are ignored because paint always works from the bar's value; the strip repaints to
// move its frame.
void BlockMapView::scrollContentsBy(int, int) {
    viewport()->update();
    overview_->update();
}

void BlockMapView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateRange();
    const QRect v = viewport()->geometry();
    // In the white beside the 32 columns.
    overview_->setGeometry(v.left() + BlockMap::kColumns * kW + 6, v.top() + 1, MapOverview::kWidth, v.height() - 2);
}

void BlockMapView::CellAt(QPoint p, int& col, int64_t& row) const {
    col = -1;
    row = -1;
    // Points left of, above or right of the 32 columns hit no cell.
    if (p.x() < 0 || p.y() < 0 || p.x() >= BlockMap::kColumns * kW) return;
    const uint64_t r = FirstVisibleRow() + static_cast<uint64_t>(p.y() / kH);
    // Below the last row there is no cell.
    if (r >= Rows()) return;
    col = p.x() / kW;
    row = static_cast<int64_t>(r);
}

QRect BlockMapView::CellRect(uint64_t index) const {
    const uint64_t row = index / BlockMap::kColumns;
    const int col = static_cast<int>(index % BlockMap::kColumns);
    // Negative when the cell lies above the view.
    const int64_t y = (static_cast<int64_t>(row) - static_cast<int64_t>(FirstVisibleRow())) * kH;
    return QRect(col * kW, static_cast<int>(y), kW, kH);
}

void BlockMapView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    const uint64_t first = FirstVisibleRow();
    // One row beyond those that fit covers a partly shown bottom row; never more than the rows
    // from first onward.
    const uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(VisibleRows()) + 1, Rows() - std::min(first, Rows()));
    rowBuffer_.clear();
    map_->Copy(first * BlockMap::kColumns, rows * BlockMap::kColumns, rowBuffer_);
    // Cells beyond cells_ arrived after the last pump: they wait for the next one.
    const uint64_t shown = std::min<uint64_t>(rowBuffer_.size(), cells_ > first * BlockMap::kColumns
                                                                     ? cells_ - first * BlockMap::kColumns
                                                                     : 0);
    p.setPen(Rgb(kMapLetterInk));
    for (uint64_t i = 0; i < shown; ++i) {
        const char c = rowBuffer_[i];
        // Positions are relative to the first visible row, matching the buffer copied from it.
        const QRect r(static_cast<int>(i % BlockMap::kColumns) * kW, static_cast<int>(i / BlockMap::kColumns) * kH, kW, kH);
        const MapCellLook look = LookOfMapCell(c);
        p.fillRect(r, Rgb(look.fill));
        // Only the looks that carry a letter draw one; the rest are plain fills.
        if (look.letter) p.drawText(r, Qt::AlignCenter, letters_[static_cast<uint8_t>(c)]);
    }
}

void BlockMapView::MouseMovedTo(QPoint p) {
    if (!hintWired_) return;
    int col = -1;
    int64_t row = -1;
    CellAt(p, col, row);
    // A point on no cell passes (-1, -1); no hint leaves the previous tooltip text in place.
    const std::optional<std::string> hint = MapCellHint(frame_, scrambled_, col, row, currentCol_, currentRow_);
    if (!hint) return;
    setToolTip(QString::fromStdString(*hint));
    hintAt_ = viewport()->mapToGlobal(p);
    // A hint already up follows at once; otherwise after the hint pause.
    if (QToolTip::isVisible()) {
        ShowHint();
    } else if (!hintPause_.isActive()) {
        hintPause_.start();
    }
}

void BlockMapView::ShowHint() {
    // The pointer may have left during the pause; then nothing is shown.
    if (!underMouse() && !viewport()->underMouse()) return;
    QToolTip::showText(hintAt_, toolTip(), viewport());
}

void BlockMapView::mouseMoveEvent(QMouseEvent* e) {
    MouseMovedTo(e->position().toPoint());
    QAbstractScrollArea::mouseMoveEvent(e);
}

void BlockMapView::mousePressEvent(QMouseEvent* e) {
    int col = -1;
    int64_t row = -1;
    CellAt(e->position().toPoint(), col, row);
    // A click outside the cells keeps the previous current cell.
    if (col >= 0) {
        currentCol_ = col;
        currentRow_ = row;
    }
    QAbstractScrollArea::mousePressEvent(e);
}

bool BlockMapView::viewportEvent(QEvent* e) {
    // Qt's own tooltip event is swallowed so only MouseMovedTo and the pause timer show the hint.
    if (e->type() == QEvent::ToolTip) return true;  // the map's own hint pause shows it
    if (e->type() == QEvent::ContextMenu) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Save picture..."), this, [this] {
            if (onSavePicture) onSavePicture();
        });
        // The menu runs modally here; the action calls onSavePicture only if it is set.
        menu.exec(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// ---- the overview strip

MapOverview::MapOverview(BlockMapView* grid) : QWidget(grid), grid_(grid) {
    setObjectName(QStringLiteral("MapOverview"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("The whole map: click to scroll there"));
}

uint64_t MapOverview::RowAt(int y) const {
    const uint64_t rows = grid_->RangeRows();
    const int h = std::max(1, height());
    // Pixel y stands for y * RangeRows / height: y 50 on a 100-pixel strip over 400 rows gives row
    // 200, then clamped to the last row that exists.
    return std::min<uint64_t>(grid_->Rows() - 1, static_cast<uint64_t>(std::max(0, y)) * rows / static_cast<uint64_t>(h));
}

void MapOverview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    p.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
    const BlockMap& map = grid_->Map();
    const uint64_t cells = map.Size();
    if (cells > 0 && h > 0) {
        // The range's rows spread over the strip's height; each pixel row the worst of its cells.
        const uint64_t rows = grid_->RangeRows();
        // Cells per pixel row, rounded up; compared with a group to choose the step.
        const uint64_t perPixel = std::max<uint64_t>(1, (rows * BlockMap::kColumns + h - 1) / static_cast<uint64_t>(h));
        // Spans of whole groups cost one step a group.
        const uint64_t align = perPixel >= BlockMap::kGroupCells ? BlockMap::kGroupCells : 1;
        for (int y = 0; y < h; ++y) {
            // With 1000 rows over 500 pixels, y 3 covers rows 6 to 8, cells 192 to 256.
            uint64_t from = static_cast<uint64_t>(y) * rows / static_cast<uint64_t>(h) * BlockMap::kColumns;
            uint64_t to = static_cast<uint64_t>(y + 1) * rows / static_cast<uint64_t>(h) * BlockMap::kColumns;
            // With fewer rows than pixels a pixel still covers one whole row.
            if (to <= from) to = from + BlockMap::kColumns;
            from -= from % align;
            to -= to % align;
            // Rounding both ends down to groups can leave an empty span; it is widened to one
            // group.
            if (to <= from) to = from + align;
            // Pixels past the cells painted so far stay grey, and so do all below.
            if (from >= cells) break;
            const char worst = map.Worst(from, to - from);
            // A blank worst cell leaves the pixel row grey.
            if (worst == ' ') continue;
            p.fillRect(0, y, width(), 1, QColor::fromRgb(LookOfMapCell(worst).fill));
        }
    }
    // Where the map's view is.
    const uint64_t rows = grid_->RangeRows();
    // RangeRows is at least Rows(), which is at least 1, so the division is never by zero.
    const int top = static_cast<int>(grid_->FirstVisibleRow() * static_cast<uint64_t>(h) / rows);
    const int bottom = static_cast<int>((grid_->FirstVisibleRow() + static_cast<uint64_t>(grid_->VisibleRows())) *
                                        static_cast<uint64_t>(h) / rows);
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawRect(0, 0, width() - 1, h - 1);
    p.setPen(Qt::black);
    // The frame is at least one pixel high and stops at the strip's bottom edge.
    p.drawRect(0, top, width() - 1, std::max(1, std::min(bottom, h - 1) - top));
}

void MapOverview::mousePressEvent(QMouseEvent* e) {
    const uint64_t row = RowAt(static_cast<int>(e->position().y()));
    // Scrolls so the clicked row lands near the middle of the view, or to the top near the start.
    const uint64_t half = static_cast<uint64_t>(grid_->VisibleRows() / 2);
    grid_->ScrollToRow(row > half ? row - half : 0);
}

}  // namespace kvl::ui
