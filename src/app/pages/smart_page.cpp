/*
 * Builds the S.M.A.R.T. page. On the left, two stacked lists. On the right, a 210-pixel column
 * holds the status lamp, the feature buttons, the test box, the timer and the file-save row. The
 * menus, menu items and timer are created through the control set but not placed in any layout, so
 * that the window can bind them by name.
 */
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QGridLayout>

#include "app/controls.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {

SmartPage::SmartPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SmartPage"));
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(3, 3, 3, 3);
    top->setSpacing(4);

    auto* lists = new QVBoxLayout;
    lists->setSpacing(3);
    // The stretch factors 3 and 2 give the attribute list three fifths of the spare height and the
    // test list two fifths.
    lists->addWidget(c.W("SmartList", this), 3);
    lists->addWidget(c.W("SmartTestList", this), 2);
    {
        // The menu's "Get S.M.A.R.T." item has no form name and no handler of its own.
        auto* menu = static_cast<QMenu*>(c.Make("SmartMenu", this));
        QAction* get = menu->addAction(QStringLiteral("Get S.M.A.R.T."));
        // The object name lets the item be found by name like the form's own controls.
        get->setObjectName(QStringLiteral("GetSmartItem"));
    }
    c.Make("MenuItem2", this);
    c.Make("Clearscreen1", this);
    c.Make("OpenBINfile1", this);
    c.Make("SmartTimer", this);
    // The clipboard control is created as a child of the page but is never laid out.
    c.W("clipboard", this);
    top->addLayout(lists, 1);

    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    {
        // The status lamp carries its label.
        auto* led = static_cast<Lamp*>(c.W("SmartLed", this));
        // The lamp is fixed at 120 by 24 pixels. Its own layout holds the label, so the label
        // fills the lamp with its text centred.
        led->setFixedSize(120, 24);
        auto* onLed = new QHBoxLayout(led);
        onLed->setContentsMargins(0, 0, 0, 0);
        QWidget* label = c.W("SmrtStLabel", led);
        // The cast relies on SmrtStLabel being a QLabel.
        static_cast<QLabel*>(label)->setAlignment(Qt::AlignCenter);
        SetTextColor(label, 0x808080);
        onLed->addWidget(label);
        side->addLayout(Row({c.W("SmartBtn", this), led}));
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Features "), this);
        auto* grid = new QGridLayout(g);
        grid->setContentsMargins(4, 2, 4, 4);
        grid->setSpacing(2);
        grid->addWidget(c.W("SmartOnBtn", g), 0, 0);
        grid->addWidget(c.W("SmartOFFBtn", g), 0, 1);
        grid->addWidget(c.W("SmartAtsOnBtn", g), 1, 0);
        grid->addWidget(c.W("SmartAtsOFFBtn", g), 1, 1);
        side->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" SMART test box"), this);
        auto* v = Column(g, 4, 2);
        v->addWidget(c.W("SmScanBox", g));
        v->addLayout(Row({c.W("SmVSTestEdit", g), c.W("RzBitBtn13", g), c.W("RzBitBtn29", g)}));
        v->addWidget(c.W("SmtMeter", g));
        side->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral("Timer"), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({c.W("SmTimerChk", g), c.W("NumberEdit8", g), Text(QStringLiteral("[ period ]")),
                          c.W("SmTimerLED", g), nullptr}));
        side->addWidget(g);
    }
    {
        // The Crypt box is made here directly, not through the control set, and it starts
        // disabled.
        auto* crypt = new QCheckBox(QStringLiteral("Crypt it!"), this);
        crypt->setObjectName(QStringLiteral("CryptChk"));
        crypt->setEnabled(false);
        side->addLayout(Row({c.W("SmrtChkFileSave", this), crypt, nullptr}));
        side->addLayout(Row({c.W("RzBitBtn2", this), nullptr}));
    }
    side->addStretch();
    auto* sideBox = new QWidget(this);
    sideBox->setLayout(side);
    side->setContentsMargins(0, 0, 0, 0);
    // At 210 pixels the side column does not grow with the window. The lists take the rest of the
    // width.
    sideBox->setFixedWidth(210);
    top->addWidget(sideBox);
}

}  // namespace kvl::ui
