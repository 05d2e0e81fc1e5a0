/*
 * Builds the Standart page. On the left, the passport list sits above its button row and the
 * host-protected-area group. On the right, the ATA port, seek/acoustic and security groups are
 * stacked. It also moves the fourth seek-mode radio button into a row with a "Bad!" label beside
 * it.
 */
#include <QGridLayout>
#include <QRadioButton>

#include "app/controls.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {

namespace {
// The passport's columns (71, 188 and 84 pixels) and the list's frame.
constexpr int kPassportListWidth = 71 + 188 + 84 + 8;
}  // namespace

StandartPage::StandartPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StandartPage"));
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(3, 2, 3, 2);
    top->setSpacing(4);

    // The passport list gets the width of its three columns, so that labels, values and remarks
    // read whole at the window's default size; the host protected area sits below it.
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    QWidget* psp = c.W("Psp", this);
    // This is a minimum width only, so the list can still grow. With no stretch on the left
    // layout, it stays near 351 pixels.
    psp->setMinimumWidth(kPassportListWidth);
    // Stretch 1 gives the list the height that the button row and the HPA group leave.
    left->addWidget(psp, 1);
    // The context menu and its items are created here without layout. The passport binding
    // connects them later.
    c.Make("PasspMenu", this);
    c.Make("MenuItem1", this);
    c.Make("MenuItem3", this);
    c.Make("N1", this);
    left->addLayout(Row({c.W("PASSBtn", this), c.W("RzBitBtn4", this), c.W("PassChk", this),
                         c.W("PspOnlyECChk", this), c.W("PspplusRstChk", this), nullptr}));
    {
        QGroupBox* g = Group(QStringLiteral(" Host protected area "), this);
        auto* v = Column(g, 3, 2);
        v->addLayout(Row({Width(c.W("NHPABtn", g), 48), Width(c.W("HpaBtn", g), 48), c.W("HPATpChk", g),
                          c.W("HpaMbBox", g), c.W("L1", g)}));
        v->addLayout(Row({c.W("HpaTrack", g), Text(QStringLiteral("[ LBA, kb, Mb, Gb,  % ]"))}));
        left->addWidget(g);
    }
    top->addLayout(left);

    // Channel, seek test with acoustic management, and security, one above the other.
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    {
        QGroupBox* g = Group(QStringLiteral(" ATA port "), this);
        auto* v = Column(g, 3, 2);
        v->addLayout(Row({c.W("PortBox", g), c.W("slavechk", g), c.W("aschk", g), nullptr}));
        // The nullptr stretch pushes the PCI scan button to the right edge, away from the two port
        // edits.
        v->addLayout(Row({Width(c.W("BasePortEdit", g), 44), Width(c.W("AltPortEdit", g), 44), nullptr,
                          c.W("PCIScanBtn", g)}));
        v->addLayout(Row({c.W("APIRg", g), Width(c.W("ApiNumEdit", g), 40), nullptr, c.W("PCIAllDevChk", g),
                          c.W("MFDevChk", g)},
                         3));
        right->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Seek, Acoustic management && BAD'er "), this);
        auto* v = Column(g, 3, 2);
        v->addLayout(Row({Text(QStringLiteral("Start LBA:")), c.W("SeekStartLbaEdit", g), Text(QStringLiteral("End:")),
                          c.W("SeekEndLbaEdit", g)}));
        {
            // "Bad!" stands beside the fourth, caption-less mode.
            auto* modes = static_cast<RadioGroup*>(c.W("SeekModeGrp", g));
            // The cast relies on the radio group laying out its buttons in a QGridLayout.
            auto* grid = static_cast<QGridLayout*>(modes->layout());
            QRadioButton* fourth = modes->Item(3);
            // The button leaves its grid cell before a row holding it is added. Otherwise the
            // button would end up in the grid twice.
            grid->removeWidget(fourth);
            // The row goes into cell (1, 1), the fourth cell of a two-column grid, so the fourth
            // mode keeps its place. Spacing 0 sets "Bad!" right against the button. The label is
            // parented to the group.
            grid->addLayout(Row({fourth, Text(QStringLiteral("Bad!"), modes), nullptr}, 0), 1, 1);
            auto* side = new QVBoxLayout;
            side->setSpacing(2);
            side->addLayout(Row({Text(QStringLiteral("Timeout:")), c.W("SeekTioEdit", g), Text(QStringLiteral("ms"))}));
            side->addLayout(Row({c.W("TermoCtrlBox", g), nullptr}));
            side->addWidget(c.W("SeekBtn", g));
            auto* h = new QHBoxLayout;
            h->setSpacing(4);
            // The radio group takes the spare width, and the timeout, temperature and Seek column
            // keeps its natural width.
            h->addWidget(modes, 1);
            h->addLayout(side);
            v->addLayout(h);
        }
        v->addLayout(Row({c.W("SeekLbaOut", g), c.W("SeekTimeLed", g), c.W("SeekTmprtLed", g)}));
        v->addLayout(Row({Width(c.W("AAMLed", g), 34), c.W("AAMTrack", g), Width(c.W("AAMMinBtn", g), 36),
                          Width(c.W("AAMOffBtn", g), 36)},
                         2));
        right->addWidget(g);
    }
    {
        QGroupBox* g = Group(QStringLiteral(" Security "), this);
        auto* v = Column(g, 3, 2);
        v->addLayout(Row({c.W("PwdEdit", g), Width(c.W("RzBitBtn36", g), 22), Width(c.W("LockBtn", g), 52),
                          Width(c.W("UnlockBtn", g), 52), Width(c.W("PwdEraseBtn", g), 52)},
                         3));
        v->addLayout(Row({c.W("PwdTypeGrp", g), c.W("PwdLevGrp", g)}, 2));
        right->addWidget(g);
    }
    right->addStretch();
    // Only the right column has stretch, so it takes all extra width, and the passport side keeps
    // its minimum.
    top->addLayout(right, 1);
}

}  // namespace kvl::ui
