/*
 * Builds the Advanced page, with the partition viewer on the left and a 230-pixel column of three
 * groups on the right. Every control is created by name through the control set, with its group as
 * parent. The window binds the behaviour to these controls by the same names.
 */
#include <QGridLayout>

#include "app/controls.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {

AdvancedPage::AdvancedPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AdvancedPage"));
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(3, 3, 3, 3);
    top->setSpacing(4);
    {
        QGroupBox* g = Group(QStringLiteral(" Partition viewer "), this);
        auto* v = Column(g, 4, 3);
        // The partition list takes stretch 1, so it gets all the spare height of its group. The
        // buttons stay at their natural height.
        v->addWidget(c.W("PartList", g), 1);
        // The trailing nullptr becomes a stretch, so the button and the two check boxes pack to
        // the left.
        v->addLayout(Row({Width(c.W("RzBitBtn8", g), 50), c.W("PartAnalPassChk", g), c.W("PartGetNameChk", g),
                          nullptr}));
        // With stretch 1, the partition viewer takes all the width that the fixed side column
        // leaves.
        top->addWidget(g, 1);
    }
    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    {
        QGroupBox* g = Group(QStringLiteral(" Cache switch commands"), this);
        auto* grid = new QGridLayout(g);
        grid->setContentsMargins(4, 2, 4, 4);
        grid->setSpacing(2);
        grid->addWidget(c.W("RzBitBtn41", g), 0, 0);
        grid->addWidget(c.W("RzBitBtn40", g), 0, 1);
        grid->addWidget(c.W("RzBitBtn45", g), 1, 0);
        grid->addWidget(c.W("RzBitBtn46", g), 1, 1);
        side->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Add/Remove 55AAh "), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({c.W("RzBitBtn30", g), c.W("RzBitBtn12", g)}));
        side->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Determine RPM "), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({Width(c.W("RzBitBtn43", g), 50), c.W("RpmGroup", g)}));
        v->addWidget(c.W("RpmMeter", g));
        v->addWidget(c.W("RpmLED", g));
        side->addWidget(g);
    }
    side->addStretch();
    // A layout cannot be given a fixed width, so the side column is wrapped in a plain widget that
    // can.
    auto* sideBox = new QWidget(this);
    sideBox->setLayout(side);
    side->setContentsMargins(0, 0, 0, 0);
    // At 230 pixels the side column does not grow with the window. Only the partition viewer
    // widens.
    sideBox->setFixedWidth(230);
    top->addWidget(sideBox);
}

}  // namespace kvl::ui
