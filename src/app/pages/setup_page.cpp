/*
 * Builds the Setup page. On the left, an Options group holds the program-wide check boxes. On the
 * right, a column holds the timeout sliders, the RTChk box, and the log and sound groups. Every
 * named control is created through the control set inside its group.
 */
#include <QGridLayout>

#include "app/controls.h"
#include "app/pages/layout_util.h"
#include "app/pages/pages.h"

namespace kvl::ui {

SetupPage::SetupPage(ControlSet& c, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SetupPage"));
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(3, 3, 3, 3);
    top->setSpacing(6);

    // Program-wide switches.
    {
        QGroupBox* g = Group(QStringLiteral(" Options "), this);
        auto* v = Column(g, 4, 1);
        // Each name creates one check box in the Options group, stacked in this order from top to
        // bottom.
        for (const char* name : {"NonDestrChk", "EnaBrkInCyclChk", "HintChk", "DntRmPcChk", "lbasyncChk",
                                 "PspDblChk", "DisClinPassChk", "CorrTimHDDChk", "ResBetwLoopScanChk",
                                 "SwapUpDnkeysChk", "DontBlinkChk"})
            v->addWidget(c.W(name, g));
        v->addStretch();
        top->addWidget(g, 1);
    }

    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    {
        QGroupBox* g = Group(QStringLiteral(" Timeouts "), this);
        auto* grid = new QGridLayout(g);
        grid->setContentsMargins(4, 2, 4, 4);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(1);
        // Each entry gives one grid row: a caption in column 0, a slider in column 1 and its
        // read-out label in column 2, which is fixed at 44 pixels.
        const struct { const char* caption; const char* track; const char* label; } rows[] = {
            {"BUSY Timeout:", "BSYTrack", "BSYTimeLabel"},
            {"DREQ Timeout:", "DRQTrack", "DRQTimeLabel"},
            {"Ready Timeout:", "DRDYTrack", "DrdyTimeLabel"},
        };
        int r = 0;
        for (const auto& row : rows) {
            // The caption label has no parent here. Adding it to the grid reparents it into the
            // group.
            grid->addWidget(Text(QString::fromLatin1(row.caption)), r, 0);
            grid->addWidget(c.W(row.track, g), r, 1);
            grid->addWidget(Width(c.W(row.label, g), 44), r, 2);
            ++r;
        }
        // Only the slider column stretches, so the captions and read-outs keep their widths.
        grid->setColumnStretch(1, 1);
        // After the loop r is 3, so Button1 sits in a fourth row under the read-out labels.
        grid->addWidget(Width(c.W("Button1", g), 30), r, 2);
        right->addWidget(g);
    }
    // RTChk stands in the right column by itself, outside any group.
    right->addWidget(c.W("RTChk", this));
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QGroupBox* log = Group(QStringLiteral(" Log settings "), this);
        auto* grid = new QGridLayout(log);
        grid->setContentsMargins(4, 2, 4, 4);
        grid->setSpacing(2);
        grid->addWidget(c.W("LogSaveTofChk", log), 0, 0);
        grid->addWidget(c.W("LogFileEdit", log), 0, 1);
        grid->addWidget(Text(QStringLiteral("Folder:")), 1, 0);
        grid->addWidget(c.W("LogDirEdit", log), 1, 1);
        // RzBitBtn1 sits in row 2 under the folder edit, aligned to the right edge of column 1.
        grid->addWidget(c.W("RzBitBtn1", log), 2, 1, Qt::AlignRight);
        row->addWidget(log, 1);
        QGroupBox* sound = Group(QStringLiteral(" Sound "), this);
        auto* v = Column(sound, 4, 1);
        v->addWidget(c.W("SndChk", sound));
        v->addWidget(c.W("BellChk", sound));
        v->addStretch();
        row->addWidget(sound);
        right->addLayout(row);
    }
    right->addStretch();
    // Both the Options group and the right column have stretch 1, so they share the spare width
    // equally.
    top->addLayout(right, 1);
}

}  // namespace kvl::ui
