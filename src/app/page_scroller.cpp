/*
 * Wraps one page in a frameless scroll area named after the page with "Scroll" appended, and
 * resizes the page with the area. Its size hint asks for the page's whole minimum size.
 */
#include "app/page_scroller.h"

namespace kvl::ui {

PageScroller::PageScroller(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setObjectName(page->objectName() + QStringLiteral("Scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(page);
}

QSize PageScroller::sizeHint() const {
    // The frame is drawn on both sides, so its width counts twice in each direction.
    const int frame = 2 * frameWidth();
    return widget()->minimumSizeHint() + QSize(frame, frame);
}

QSize PageScroller::minimumSizeHint() const { return {120, 80}; }

}  // namespace kvl::ui
