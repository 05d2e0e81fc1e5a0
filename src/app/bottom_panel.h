#pragma once
// The foot of the window: the register indicators above the event log and the small panel of
// switches beside it.
#include <QWidget>

namespace kvl::ui {

class ControlSet;

class BottomPanel : public QWidget {
public:
    BottomPanel(ControlSet& c, QWidget* parent);
    // The least size (four lines of the log): the window opens at the pages' size and gives the
    // rest to the log.
    QSize sizeHint() const override;
};

}  // namespace kvl::ui
