/*
 * Lays out the window's bottom strip: the register panel on top, and below it a row with the
 * string log, which takes all spare width, beside a fixed-width column of check boxes and lamps.
 * Every named control comes from the ControlSet and is registered under its table name. The log's
 * menu and its items are made here too, but they go into no layout.
 */
#include "app/bottom_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/controls.h"
#include "app/register_panel.h"

namespace kvl::ui {

namespace {
constexpr int kLeastLogHeight = 78;  // four lines
}

BottomPanel::BottomPanel(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BottomPanel"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(new RegisterPanel(c, this));

    auto* h = new QHBoxLayout;
    h->setSpacing(2);
    QWidget* log = c.W("StringLog", this);
    log->setMinimumHeight(kLeastLogHeight);
    h->addWidget(log, 1);
    // The menu must be made before its items, because each item finds its menu by name in the set.
    c.Make("LogMenu", this);
    c.Make("MenuItem16", this);
    c.Make("MenuItem17", this);
    c.Make("C1", this);
    c.Make("Savetofile1", this);
    c.Make("SaveReport1", this);

    auto* small = new QWidget(this);
    small->setObjectName(QStringLiteral("SwitchPanel"));
    auto* s = new QVBoxLayout(small);
    s->setContentsMargins(2, 0, 2, 0);
    s->setSpacing(0);
    // Each row puts the check box at the left; only when a lamp is given are the caption and the
    // lamp added at the right end.
    auto row = [&](const char* check, const char* lamp, const char* caption) {
        auto* r = new QHBoxLayout;
        r->setSpacing(2);
        r->addWidget(c.W(check, small));
        r->addStretch();
        if (lamp) {
            r->addWidget(new QLabel(QString::fromLatin1(caption), small));
            r->addWidget(c.W(lamp, small));
        }
        s->addLayout(r);
    };
    row("biglbaChk", "BigLbaLed", "LBA48");
    row("IgnDRDYChk", "SataDevLed", "SATA");
    row("AltSndChk", nullptr, nullptr);
    s->addStretch();
    // With a fixed width here and stretch factor 1 on the log, all extra width goes to the log.
    small->setFixedWidth(112);
    h->addWidget(small);
    v->addLayout(h, 1);
    // At least four lines of the log; it grows with the window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
}

QSize BottomPanel::sizeHint() const { return minimumSizeHint(); }

}  // namespace kvl::ui
