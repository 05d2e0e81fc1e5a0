/*
 * Lays out the window's side column of buttons and the strip of status panes, using widgets that
 * the ControlSet supplies by name with this panel, or the HdPanel, as their parent. SidePanel
 * stacks a taller, bold Break button and its LED, then five command buttons, then Report. A
 * closing stretch keeps everything at the top of a fixed 70-pixel column. StatusPanes puts the
 * HdPanel on black and shares its width among four panes in proportions 5:3:2:3, so the first pane
 * gets 5 of 13 parts.
 */
#include "app/side_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/controls.h"

namespace kvl::ui {

SidePanel::SidePanel(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SidePanel"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 24, 2, 2);
    v->setSpacing(4);
    QWidget* brk = c.W("BreakBtn", this);
    brk->setMinimumHeight(34);
    QFont f = brk->font();
    f.setBold(true);
    brk->setFont(f);
    v->addWidget(brk);
    v->addWidget(c.W("BreakLed", this), 0, Qt::AlignHCenter);
    v->addSpacing(6);
    for (const char* name : {"StopBtn", "RecBtn", "ResetBtn", "PasspBtn", "PowerBtn"}) v->addWidget(c.W(name, this));
    v->addSpacing(6);
    v->addWidget(c.W("ReportBtn", this));
    v->addStretch();
    // The width is fixed, so button texts must fit within 70 pixels minus the 2-pixel side
    // margins.
    setFixedWidth(70);
}

StatusPanes::StatusPanes(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanes"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    QWidget* panel = c.W("HdPanel", this);
    panel->setStyleSheet(QStringLiteral("background:#000000;"));
    // A style sheet background on a plain QWidget is only painted when the widget fills its
    // background.
    panel->setAutoFillBackground(true);
    h->addWidget(panel);
    auto* panes = new QHBoxLayout(panel);
    panes->setContentsMargins(2, 1, 2, 1);
    panes->setSpacing(2);
    panes->addWidget(c.W("HDPn1", panel), 5);
    panes->addWidget(c.W("HdPn2", panel), 3);
    panes->addWidget(c.W("HdPn3", panel), 2);
    panes->addWidget(c.W("HdPn4", panel), 3);
}

}  // namespace kvl::ui
