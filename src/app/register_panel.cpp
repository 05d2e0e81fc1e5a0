#include "app/register_panel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/controls.h"

namespace kvl::ui {
namespace {

QLabel* Caption(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    SetTextColor(l, 0xFFFFFF);
    return l;
}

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
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 1, 4, 1);
    h->setSpacing(2);

    auto lamp = [&](const char* name, const char* caption) {
        h->addWidget(c.W(name, this));
        h->addWidget(Caption(caption, this));
        h->addSpacing(2);
    };
    auto textLamp = [&](const char* name, uint32_t clear) {
        auto* dark = new Lamp(0x000000, this);
        h->addWidget(dark);
        QWidget* label = c.W(name, this);
        SetTextColor(label, clear);
        h->addWidget(label);
        h->addSpacing(2);
    };

    lamp("ErrLed", "ERR");
    textLamp("INXLabel", 0xFFFFFF);
    textLamp("CorrLabel", 0xFFFFFF);
    lamp("DRQLed", "DRQ");
    lamp("DRSCLed", "DRSC");
    lamp("WRFLed", "WRF");
    lamp("DRDYLed", "DRDY");
    lamp("BsyLed", "BUSY");
    QWidget* st = c.W("StRegL", this);
    Value(st);
    h->addWidget(st);
    h->addSpacing(12);
    h->addStretch();

    for (const char* name : {"AmnfLabel", "T0nfLabel", "ABRTLabel", "IDNFLabel", "UNCLabel", "BBKLabel"})
        textLamp(name, 0x808080);
    QWidget* er = c.W("ErRegL", this);
    Value(er);
    h->addWidget(er);
}

}  // namespace kvl::ui
