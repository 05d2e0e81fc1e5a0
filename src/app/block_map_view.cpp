#include "app/block_map_view.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>

#include "scan/block_map.h"

namespace kvl::ui {

BlockMapView::BlockMapView(QTableWidget* grid, const BlockMap& map) : QStyledItemDelegate(grid), grid_(grid), map_(map) {
    grid_->setColumnCount(BlockMap::kColumns);
    grid_->setItemDelegate(this);
    Cleared();
}

void BlockMapView::Cleared() {
    cells_ = 0;
    firstRow_ = 0;
    grid_->setRowCount(1);
    grid_->viewport()->update();
}

void BlockMapView::Grew(uint64_t cells) {
    if (cells < cells_) Cleared();
    // The 32 cells of a row fill the grid's width.
    const int width = std::max(1, grid_->viewport()->width() / BlockMap::kColumns);
    QHeaderView* columns = grid_->horizontalHeader();
    if (columns->defaultSectionSize() != width) {
        columns->setMinimumSectionSize(1);
        columns->setDefaultSectionSize(width);
        for (int c = 0; c < BlockMap::kColumns; ++c) columns->resizeSection(c, width);
    }
    cells_ = cells;
    const uint64_t rows = (cells + BlockMap::kColumns - 1) / BlockMap::kColumns;
    const uint64_t shown = std::min<uint64_t>(std::max<uint64_t>(rows, 1), kMaxRows);
    firstRow_ = rows > shown ? rows - shown : 0;
    if (grid_->rowCount() != static_cast<int>(shown)) grid_->setRowCount(static_cast<int>(shown));
    grid_->viewport()->update();
    grid_->scrollToBottom();
}

void BlockMapView::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const uint64_t cell = (firstRow_ + static_cast<uint64_t>(index.row())) * BlockMap::kColumns +
                          static_cast<uint64_t>(index.column());
    if (cell >= cells_ || cell >= map_.Size()) return;  // the grid's white background
    const char c = map_.At(cell);
    const MapCellLook look = LookOfMapCell(c);
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    p->fillRect(r, QColor::fromRgb(look.fill));
    if (look.letter) {
        QFont f = p->font();
        f.setBold(true);
        p->save();
        p->setFont(f);
        p->setPen(QColor(255, 255, 0));
        p->drawText(r, Qt::AlignCenter, QString(QChar::fromLatin1(c)));
        p->restore();
    }
}

}  // namespace kvl::ui
