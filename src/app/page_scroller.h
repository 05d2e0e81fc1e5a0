#pragma once
// A tab page inside its own scroll area: on a screen smaller than the form the page scrolls and
// gives way first, so the header, the register bar, the log and Break All stay in view.
#include <QScrollArea>

namespace kvl::ui {

class PageScroller : public QScrollArea {
public:
    PageScroller(QWidget* page, QWidget* parent);
    // The page's least size, where it shows whole (QScrollArea would cap it), so the window opens
    // with the page whole.
    QSize sizeHint() const override;
    // Small: the page scrolls before anything else around it shrinks.
    QSize minimumSizeHint() const override;
};

}  // namespace kvl::ui
