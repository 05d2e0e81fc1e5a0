#pragma once
// The block map in the Tests page's grid: the grid holds no items, a delegate paints each cell
// straight from the block map (32 cells a row). Only the newest rows are given to the grid, so a
// huge scan never makes the table allocate per cell.
#include <QStyledItemDelegate>
#include <cstdint>

class QTableWidget;

namespace kvl {

class BlockMap;

namespace ui {

class BlockMapView : public QStyledItemDelegate {
public:
    // The grid keeps at most this many rows: the last ones of the map.
    static constexpr int kMaxRows = 20000;

    BlockMapView(QTableWidget* grid, const BlockMap& map);
    // The map now holds `cells` cells: rows follow, the newest row comes into view.
    void Grew(uint64_t cells);
    // The map was emptied (a new start).
    void Cleared();
    uint64_t FirstRow() const { return firstRow_; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTableWidget* grid_;
    const BlockMap& map_;
    uint64_t firstRow_ = 0;  // map row shown in grid row 0
    uint64_t cells_ = 0;
};

}  // namespace ui
}  // namespace kvl
