#pragma once
// The keyboard focus chain of a page follows the page as it is drawn: rows from top to bottom,
// left to right within a row. A group of controls (a group box, a panel) takes its place in the
// rows as one piece and orders its own controls the same way inside.
#include <QList>

class QWidget;

namespace kvl::ui {

// The tab stops of `container` in that order (the visible controls that take focus by Tab).
QList<QWidget*> TabStopsByGeometry(QWidget* container);
// Links `container`'s tab stops in that order.
void OrderTabsByGeometry(QWidget* container);
// Orders `container`'s tab stops every time it is shown (its controls have their places then).
void KeepTabOrderByGeometry(QWidget* container);

}  // namespace kvl::ui
