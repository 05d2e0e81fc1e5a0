#include <QGridLayout>
#include <QRadioButton>

#include "app/controls.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {

StandartPage::StandartPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StandartPage"));
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(3, 3, 3, 3);
    top->setSpacing(4);

    // Passport list with its buttons.
    auto* passport = new QVBoxLayout;
    passport->setSpacing(3);
    passport->addWidget(c.W("Psp", this), 1);
    c.Make("PasspMenu", this);
    c.Make("MenuItem1", this);
    c.Make("MenuItem3", this);
    c.Make("N1", this);
    passport->addLayout(Row({c.W("PASSBtn", this), c.W("RzBitBtn4", this), nullptr}));
    passport->addLayout(Row({c.W("PassChk", this), nullptr}));
    passport->addLayout(Row({c.W("PspOnlyECChk", this), c.W("PspplusRstChk", this), nullptr}));
    top->addLayout(passport, 5);

    // Seek test, acoustic management and the host protected area.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(3);
    {
        QGroupBox* g = Group(QStringLiteral(" Seek, Acoustic management && BAD'er "), this);
        auto* v = Column(g, 4, 2);
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        grid->addWidget(Text(QStringLiteral("Start LBA:")), 0, 0);
        grid->addWidget(c.W("SeekStartLbaEdit", g), 0, 1);
        grid->addWidget(Text(QStringLiteral("End LBA:")), 1, 0);
        grid->addWidget(c.W("SeekEndLbaEdit", g), 1, 1);
        grid->addWidget(Text(QStringLiteral("Timeout:")), 2, 0);
        grid->addLayout(Row({c.W("SeekTioEdit", g), Text(QStringLiteral("ms")), nullptr}), 2, 1);
        v->addLayout(grid);
        {
            // "Bad!" stands beside the fourth, caption-less mode.
            auto* modes = static_cast<RadioGroup*>(c.W("SeekModeGrp", g));
            auto* grid = static_cast<QGridLayout*>(modes->layout());
            QRadioButton* fourth = modes->Item(3);
            grid->removeWidget(fourth);
            grid->addLayout(Row({fourth, Text(QStringLiteral("Bad!"), modes), nullptr}, 0), 1, 1);
            v->addWidget(modes);
        }
        v->addLayout(Row({c.W("TermoCtrlBox", g), nullptr, c.W("SeekBtn", g)}));
        v->addLayout(Row({c.W("SeekLbaOut", g), c.W("SeekTimeLed", g), c.W("SeekTmprtLed", g)}));
        v->addLayout(Row({Width(c.W("AAMLed", g), 34), c.W("AAMTrack", g), Width(c.W("AAMMinBtn", g), 36),
                          Width(c.W("AAMOffBtn", g), 36)},
                         2));
        middle->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Host protected area "), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({Width(c.W("NHPABtn", g), 48), Width(c.W("HpaBtn", g), 48), c.W("HPATpChk", g),
                          c.W("HpaMbBox", g), nullptr}));
        v->addLayout(Row({c.W("L1", g), Text(QStringLiteral("[ LBA, kb, Mb, Gb,  % ]"))}));
        v->addWidget(c.W("HpaTrack", g));
        middle->addWidget(g);
    }
    middle->addStretch();
    top->addLayout(middle, 4);

    // Channel and security.
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    {
        QGroupBox* g = Group(QStringLiteral(" ATA port "), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({c.W("PortBox", g), c.W("slavechk", g), nullptr}));
        v->addLayout(Row({Width(c.W("BasePortEdit", g), 50), Width(c.W("AltPortEdit", g), 50), c.W("aschk", g),
                          nullptr}));
        v->addLayout(Row({c.W("APIRg", g), c.W("ApiNumEdit", g)}));
        v->addLayout(Row({c.W("PCIScanBtn", g), c.W("PCIAllDevChk", g), c.W("MFDevChk", g)}, 2));
        right->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Security "), this);
        auto* v = Column(g, 4, 2);
        v->addLayout(Row({c.W("PwdEdit", g), Width(c.W("RzBitBtn36", g), 22)}));
        v->addLayout(Row({c.W("PwdTypeGrp", g), c.W("PwdLevGrp", g)}, 2));
        v->addLayout(Row({c.W("LockBtn", g), c.W("UnlockBtn", g), c.W("PwdEraseBtn", g)}));
        right->addWidget(g);
    }
    right->addStretch();
    top->addLayout(right, 4);
}

}  // namespace kvl::ui
