#include "app/tab_order.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace kvl::ui {
namespace {

bool TakesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// One piece of a row: a control, or a group with its own stops in order.
struct Piece {
    QRect rect;
    QList<QWidget*> stops;
};

QList<QWidget*> Stops(QWidget* container) {
    std::vector<Piece> pieces;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisibleTo(container)) continue;
        // A control is one stop, whatever it is made of inside (a spin box's editor).
        QList<QWidget*> stops = TakesTab(w) ? QList<QWidget*>{w} : Stops(w);
        if (!stops.isEmpty()) pieces.push_back({w->geometry(), std::move(stops)});
    }
    const auto byTop = [](const Piece& a, const Piece& b) { return a.rect.top() < b.rect.top(); };
    const auto byLeft = [](const Piece& a, const Piece& b) { return a.rect.left() < b.rect.left(); };
    std::stable_sort(pieces.begin(), pieces.end(), byTop);
    // A row takes the pieces that start above the bottom of every piece in it so far, so a tall
    // piece (a list beside a column of groups) does not pull the column into one row.
    QList<QWidget*> out;
    size_t first = 0;
    while (first < pieces.size()) {
        int bottom = pieces[first].rect.bottom();
        size_t end = first + 1;
        while (end < pieces.size() && pieces[end].rect.top() < bottom) {
            bottom = std::min(bottom, pieces[end].rect.bottom());
            ++end;
        }
        const auto row = pieces.begin() + static_cast<std::ptrdiff_t>(first);
        std::stable_sort(row, row + static_cast<std::ptrdiff_t>(end - first), byLeft);
        for (size_t i = first; i < end; ++i) out += pieces[i].stops;
        first = end;
    }
    return out;
}

class OrderOnShow : public QObject {
public:
    explicit OrderOnShow(QWidget* container) : QObject(container) { container->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) OrderTabsByGeometry(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

QList<QWidget*> TabStopsByGeometry(QWidget* container) { return Stops(container); }

void OrderTabsByGeometry(QWidget* container) {
    const QList<QWidget*> stops = Stops(container);
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void KeepTabOrderByGeometry(QWidget* container) { new OrderOnShow(container); }

}  // namespace kvl::ui
