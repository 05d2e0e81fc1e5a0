#include "app/graph_view.h"

#include <QPainter>

namespace kvl::ui {

GraphView::GraphView(QWidget* parent) : QLabel(parent), canvas_(kWidth, kHeight) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::CrossCursor);
    ClearSpeedGraph();
}

void GraphView::ClearSpeedGraph() {
    canvas_.fill(Qt::black);
    QPainter p(&canvas_);
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.drawRect(0, 0, kWidth - 1, kHeight - 1);
    p.setPen(QPen(QColor(96, 96, 96), 1, Qt::DotLine));
    for (int k = 0; k <= 15; ++k) {
        const int x = k * (kWidth / 15);
        p.drawLine(x, 0, x, kHeight);
    }
    for (int k = 0; k <= 14; ++k) {
        const int y = 5 + k * (kHeight / 14);
        p.drawLine(0, y, kWidth, y);
    }
    p.end();
    Repaint();
}

}  // namespace kvl::ui
