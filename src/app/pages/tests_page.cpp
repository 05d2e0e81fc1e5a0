/*
 * Builds the Tests page. On the left, a fixed map area holds the graph, the grid over it and the
 * axis labels. In the middle, a column sets up the scan. Beside it, a narrow column holds the
 * class legend with counters and the read-outs. Counters and legend numbers use a font at 0.85 of
 * the page font. The column widths are derived from it, so nine-digit counts fit beside the map.
 */
#include <QGridLayout>
#include <QLabel>

#include "app/controls.h"
#include "app/graph_view.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {
namespace {

// The colour samples of the class legend: silver .. red, and a yellow "x" on blue for errors.
QLabel* Sample(uint32_t rgb, const char* text = "") {
    // The label has no parent. The grid that receives it takes ownership.
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setFixedSize(12, 13);
    l->setAlignment(Qt::AlignCenter);
    // The colour becomes six zero-padded hex digits. For example, 0x00FF00 gives "#00ff00" and
    // 0x0000FF gives "#0000ff". The yellow text shows only for a sample that has text, such as the
    // error "x".
    l->setStyleSheet(QStringLiteral("background:#%1; color:#FFFF00; font-weight:bold; border:1px solid #808080;")
                         .arg(rgb, 6, 16, QLatin1Char('0')));
    return l;
}

// The map and the graph share one fixed place; the axis labels sit on the graph.
QWidget* MapArea(ControlSet& c, QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("MapArea"));
    // A fixed 377 by 371 area keeps the map from resizing with the page. The graph and grid are
    // placed by move(), not by a layout.
    area->setFixedSize(377, 371);
    auto* graph = static_cast<GraphView*>(c.W("GF", area));
    graph->move(0, 2);
    QWidget* grid = c.W("Grid", area);
    grid->move(0, 2);
    // The grid sits at the same spot as the graph and is raised, so it draws over the graph.
    grid->raise();
    const char* xs[] = {"gfs0", "gfs1", "gfs2", "gfs3", "gfs4", "gfs5", "gfs6", "gfs7"};
    for (int k = 0; k < 8; ++k) {
        // The axis labels are children of the graph, so their positions are measured from the
        // graph's corner.
        QWidget* l = c.W(xs[k], graph);
        SetTextColor(l, 0xC0C0C0);
        l->move(k * 50 + 2, GraphView::kHeight - 14);
    }
    const char* ys[] = {"Gl0", "Gl1", "Gl2", "Gl3", "Gl4", "Gl5", "Gl6"};
    for (int k = 0; k < 7; ++k) {
        QWidget* l = c.W(ys[k], graph);
        SetTextColor(l, 0x00C000);
        // The y labels climb 50 pixels per step from that line. The first label sits at kHeight −
        // 64 and the seventh at kHeight − 364.
        l->move(3, GraphView::kHeight - 14 - (k + 1) * 50);
    }
    return area;
}

}  // namespace

TestsPage::TestsPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TestsPage"));
    auto* top = new QHBoxLayout(this);
    // Tight: with the graph's scale buttons in the read-out column the page is as wide as the
    // window's default size allows.
    top->setContentsMargins(1, 0, 1, 0);
    top->setSpacing(2);
    // Stretch 0 and top alignment keep the map at its fixed size in the upper-left corner.
    top->addWidget(MapArea(c, this), 0, Qt::AlignTop);
    // The two timers are created without a layout, for the window to bind.
    c.Make("BtnTimer", this);
    c.Make("AniTimer", this);

    // Scan set-up.
    auto* setup = new QVBoxLayout;
    setup->setSpacing(2);
    setup->setContentsMargins(0, 2, 0, 0);
    {
        auto* g = new QGridLayout;
        g->setSpacing(2);
        g->addWidget(Text(QStringLiteral("Start")), 0, 0);
        // Each edit-and-button row spans grid columns 1 to 3, so it lines up with the Block/Tio
        // row below.
        g->addLayout(Row({c.W("StartLbaEdit", this), Width(c.W("Button3", this), 34)}, 2), 0, 1, 1, 3);
        g->addWidget(Text(QStringLiteral("End")), 1, 0);
        g->addLayout(Row({c.W("EndLbaEdit", this), Width(c.W("MaxLbaButton", this), 34)}, 2), 1, 1, 1, 3);
        g->addWidget(Text(QStringLiteral("LBA")), 2, 0);
        // Two positions share the row: a smaller font keeps a 20 TB drive's LBAs whole in both.
        QWidget* low = c.W("LbaOut", this);
        QWidget* high = c.W("LbaOut1", this);
        for (QWidget* out : {low, high}) {
            QFont small = out->font();
            // The font scales to 0.85: a 10-point font becomes 8.5 points.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            out->setFont(small);
        }
        g->addLayout(Row({low, high}, 2), 2, 1, 1, 3);
        g->addWidget(Text(QStringLiteral("Block")), 3, 0);
        g->addWidget(c.W("ScBlockSizeBox", this), 3, 1);
        g->addWidget(Text(QStringLiteral("Tio")), 3, 2);
        g->addWidget(c.W("ScanTimeEdit", this), 3, 3);
        // The end-of-scan box and its time edit span all four columns on the last row.
        g->addLayout(Row({c.W("EndScanVarBox", this), c.W("RndScTimeEdit", this)}, 2), 4, 0, 1, 4);
        // Column 1 (the block size) and column 3 (the timeout) share spare width 2 to 3.
        g->setColumnStretch(1, 2);
        g->setColumnStretch(3, 3);
        setup->addLayout(g);
    }
    {
        auto* left = new QVBoxLayout;
        left->setSpacing(1);
        left->addWidget(c.W("ScanRWGrp", this));
        left->addWidget(c.W("ScDftChk", this));
        left->addWidget(c.W("EnLwChk", this));
        auto* h = new QHBoxLayout;
        h->setSpacing(2);
        h->addLayout(left);
        // Both the left stack and the remap group align to the top, so a taller neighbour does not
        // centre them.
        h->setAlignment(left, Qt::AlignTop);
        h->addWidget(c.W("ScRemapGroup", this), 0, Qt::AlignTop);
        setup->addLayout(h);
    }
    {
        auto* dirs = new QGridLayout;
        dirs->setSpacing(2);
        dirs->addWidget(c.W("ImgFWD", this), 0, 0);
        dirs->addWidget(c.W("ImgREV", this), 0, 1);
        dirs->addWidget(c.W("ImgRND", this), 1, 0);
        dirs->addWidget(c.W("ImgBTF", this), 1, 1);
        auto* h = new QHBoxLayout;
        h->setSpacing(8);
        h->addLayout(dirs);
        h->addWidget(c.W("Qn", this));
        h->addStretch();
        setup->addLayout(h);
    }
    {
        // As wide as their longest caption needs, not the style's 80 px: the counters need the room.
        QWidget* start = c.W("ScanStartBtn", this);
        QWidget* pause = c.W("PauseBtn", this);
        // Both buttons get the same minimum: the pixel width of "Continue" plus 14. So a button
        // does not widen when its caption changes to "Continue".
        for (QWidget* b : {start, pause}) b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Continue")) + 14);
        setup->addLayout(Row({start, pause, c.W("PauseLed", this)}, 3));
    }
    setup->addWidget(c.W("RstAftJmpChk", this));
    setup->addStretch();
    auto* columns = new QHBoxLayout;
    columns->setSpacing(2);
    auto* setupBox = new QWidget(this);
    setupBox->setLayout(setup);
    setupBox->setMaximumWidth(300);  // wider only stretches the boxes
    columns->addWidget(setupBox, 1);

    // Class legend, counters and read-outs.
    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    info->setContentsMargins(0, 2, 0, 0);
    // The counters hold a 20 TB drive's block count (nine digits) whole: the legend's numbers
    // take a smaller font so that it fits beside the map at the window's default size.
    QFont countFont = font();
    countFont.setPointSizeF(countFont.pointSizeF() * 0.85);
    // The counter column is as wide as nine zeros in the smaller font, plus 2 pixels.
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(QStringLiteral("000000000")) + 2;
    {
        auto* g = new QGridLayout;
        g->setHorizontalSpacing(1);
        g->setVerticalSpacing(1);
        QLabel* ms = Text(QStringLiteral("ms"));
        ms->setFont(countFont);
        g->addWidget(ms, 0, 1);
        // Over the counters' column too: the check boxes below it are narrower than the words.
        g->addWidget(Text(QStringLiteral("To LOG")), 0, 2, 1, 2, Qt::AlignRight);
        // There is one legend row per time class. The first two classes have no log box, so their
        // column 3 stays empty.
        const struct { uint32_t rgb; const char* bound; const char* count; const char* log; } rows[] = {
            {0xE5E5E5, "scTim5", "Tim1Lab", nullptr},      {0xC7C7C7, "scTim20", "Tim2Lab", nullptr},
            {0x919191, "scTim50", "Tim3Lab", "ErLogBx50"}, {0x00FF00, "scTim200", "Tim4Lab", "ErLogBx200"},
            {0xFF8000, "scTim600", "Tim5Lab", "ErLogBx600"}, {0xFF0000, "scTim600plus", "Tim6Lab", "ErLogBxbig"},
        };
        // Row 0 holds the "ms" and "To LOG" headings. After the six classes, r is 7, and the error
        // row goes there.
        int r = 1;
        for (const auto& row : rows) {
            g->addWidget(Sample(row.rgb), r, 0);
            QWidget* bound = c.W(row.bound, this);
            bound->setFont(countFont);
            g->addWidget(bound, r, 1);
            QWidget* count = c.W(row.count, this);
            // The cast relies on each count control being a QLabel. The counts are right-aligned
            // so their digits line up.
            static_cast<QLabel*>(count)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            count->setMinimumWidth(countWidth);
            count->setFont(countFont);
            g->addWidget(count, r, 2);
            if (row.log) g->addWidget(c.W(row.log, this), r, 3, Qt::AlignHCenter);
            ++r;
        }
        g->addWidget(Sample(0x0000FF, "x"), r, 0);
        QWidget* errText = c.W("Label50", this);
        errText->setFont(countFont);
        g->addWidget(errText, r, 1);
        QWidget* err = c.W("ErLab", this);
        static_cast<QLabel*>(err)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        err->setMinimumWidth(countWidth);
        err->setFont(countFont);
        g->addWidget(err, r, 2);
        g->addWidget(c.W("ErLogBxErr", this), r, 3, Qt::AlignHCenter);
        // Only the counter column takes spare width in the legend.
        g->setColumnStretch(2, 1);
        info->addLayout(g);
    }
    info->addLayout(Row({Width(c.W("ScanClrListBtn", this), 30), c.W("DisGridChk", this), nullptr}, 3));
    info->addWidget(c.W("GfMul", this));
    info->addLayout(Row({c.W("SpeedLed", this), Text(QStringLiteral("kb/s"))}, 2));
    info->addWidget(c.W("ScTimeLed", this));
    info->addLayout(Row({c.W("ScanMbLed", this), Text(QStringLiteral("Mb"))}, 2));
    info->addLayout(Row({c.W("ScanPercentLed", this), c.W("ScanPercTx", this)}, 2));
    info->addWidget(c.W("TrackBar", this));
    info->addWidget(c.W("DftMeter", this));
    info->addWidget(c.W("XCoord", this));
    info->addWidget(c.W("YCoord", this));
    info->addStretch();
    auto* infoBox = new QWidget(this);
    infoBox->setLayout(info);
    // The info column is capped at the counter width plus 90 pixels, which leaves room for the
    // sample, bound and log columns.
    infoBox->setMaximumWidth(countWidth + 90);
    columns->addWidget(infoBox, 0, Qt::AlignLeft);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->setContentsMargins(0, 0, 0, 2);
    right->addLayout(columns);
    // The auto-repeat row sits below both columns, across the full width of the right side.
    right->addLayout(Row({c.W("AutoRepQnChk", this), Width(c.W("QnRepTimeBox", this), 46), nullptr}, 2));
    right->addStretch(1);
    top->addLayout(right, 1);
}

}  // namespace kvl::ui
