/*
 * Builds the register indicator strip in two rows held by one box layout. The value and LED
 * controls come from the ControlSet; the captions and blank lamps are made here. The layout's
 * direction decides between one line and two. resizeEvent switches it by comparing the width with
 * both rows' size hints, and the size hints follow whichever direction is current.
 */
#include "app/register_panel.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <algorithm>
#include <QLabel>

#include "app/controls.h"

namespace kvl::ui {
namespace {

// White text, for captions on the panel's black background.
QLabel* Caption(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    SetTextColor(l, 0xFFFFFF);
    return l;
}

// The control must be a QLabel. The style shows the register value as bold green monospace text in
// a bordered dark box.
void Value(QWidget* w) {
    auto* l = static_cast<QLabel*>(w);
    l->setStyleSheet(QStringLiteral("background:#202020; color:#00FF00; font-family:monospace; font-weight:bold; "
                                    "padding:0 3px; border:1px solid #606060;"));
}

}  // namespace

RegisterPanel::RegisterPanel(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RegisterPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    rows_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    rows_->setContentsMargins(4, 1, 4, 1);
    rows_->setSpacing(2);
    statusRow_ = new QWidget(this);
    errorRow_ = new QWidget(this);
    rows_->addWidget(statusRow_);
    // When both rows share one line, the stretch pushes the Error row to the right end.
    rows_->addStretch();
    rows_->addWidget(errorRow_);

    // h is the layout of the row being filled, and lamp and textLamp add to it, so row() must run
    // before each group.
    QHBoxLayout* h = nullptr;
    auto row = [&](QWidget* w) {
        h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
    };
    // A named LED control followed by a fixed white caption.
    auto lamp = [&](const char* name, const char* caption) {
        QWidget* parent = h->parentWidget();
        h->addWidget(c.W(name, parent));
        h->addWidget(Caption(caption, parent));
        h->addSpacing(2);
    };
    // A black Lamp followed by a named text control, recoloured to clear. The Error row's captions
    // use grey.
    auto textLamp = [&](const char* name, uint32_t clear) {
        QWidget* parent = h->parentWidget();
        h->addWidget(new Lamp(0x000000, parent));
        QWidget* label = c.W(name, parent);
        SetTextColor(label, clear);
        h->addWidget(label);
        h->addSpacing(2);
    };

    row(statusRow_);
    lamp("ErrLed", "ERR");
    textLamp("INXLabel", 0xFFFFFF);
    textLamp("CorrLabel", 0xFFFFFF);
    lamp("DRQLed", "DRQ");
    lamp("DRSCLed", "DRSC");
    lamp("WRFLed", "WRF");
    lamp("DRDYLed", "DRDY");
    lamp("BsyLed", "BUSY");
    QWidget* st = c.W("StRegL", statusRow_);
    Value(st);
    h->addWidget(st);
    h->addSpacing(12);

    row(errorRow_);
    for (const char* name : {"AmnfLabel", "T0nfLabel", "ABRTLabel", "IDNFLabel", "UNCLabel", "BBKLabel"})
        textLamp(name, 0x808080);
    QWidget* er = c.W("ErRegL", errorRow_);
    Value(er);
    h->addWidget(er);
}

// Both rows side by side need their two widths plus one spacing and the side margins. Rows of 300
// and 250 with spacing 2 and margins 4 and 4 need 560.
bool RegisterPanel::OneLineFits(int width) const {
    const QMargins m = rows_->contentsMargins();
    return width >= statusRow_->sizeHint().width() + errorRow_->sizeHint().width() + rows_->spacing() + m.left() +
                        m.right();
}

// The width is the wider row plus margins, which is enough for the stacked layout. The height
// counts one or two lines from the current direction: lines of 20 with spacing 2 and margins 1 and
// 1 give 22 on one line and 44 on two.
QSize RegisterPanel::minimumSizeHint() const {
    const QMargins m = rows_->contentsMargins();
    const int width = std::max(statusRow_->sizeHint().width(), errorRow_->sizeHint().width()) + m.left() + m.right();
    const int line = std::max(statusRow_->sizeHint().height(), errorRow_->sizeHint().height());
    const int lines = rows_->direction() == QBoxLayout::LeftToRight ? 1 : 2;
    return {width, lines * line + (lines - 1) * rows_->spacing() + m.top() + m.bottom()};
}

QSize RegisterPanel::sizeHint() const { return minimumSizeHint(); }

void RegisterPanel::resizeEvent(QResizeEvent* e) {
    // The Status row and the Error row side by side where they fit, one above the other on a
    // narrow window, so every lamp stays in view.
    const auto direction = OneLineFits(e->size().width()) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is changed only when it differs, so a resize that keeps the direction does not
    // ask the parent to lay out again.
    if (rows_->direction() != direction) {
        rows_->setDirection(direction);
        updateGeometry();
    }
    QWidget::resizeEvent(e);
}

}  // namespace kvl::ui
