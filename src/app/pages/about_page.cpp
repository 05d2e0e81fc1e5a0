/*
 * Builds the About page: a large navy bold title above a fixed help text, both pushed to the top
 * of a layout with a 16-pixel margin on every side.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "app/pages/pages.h"
#include "shell/program_title.h"

namespace kvl::ui {

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AboutPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    // The title text comes from kProgramTitle, read as Latin-1.
    auto* title = new QLabel(QString::fromLatin1(kProgramTitle), this);
    title->setObjectName(QStringLiteral("AboutTitle"));
    QFont f = title->font();
    // The title font is eight points larger than the label's default font. For a 9-point default,
    // the title is 17 points.
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color:#000080;"));
    auto* text = new QLabel(
        QStringLiteral("Tests and services ATA/SATA hard disks at the level of the task-file registers:\n"
                       "passport, S.M.A.R.T., surface scan, seek test, acoustic management,\n"
                       "security, host protected area, partitions and the PCI bus scan.\n\n"
                       "Without options the program drives a virtual drive, so nothing real is touched.\n"
                       "Real hardware: korvelin --ports (needs root or CAP_SYS_RAWIO), or a SATA or USB\n"
                       "disk through ATA pass-through: korvelin --device /dev/sdX (--device alone: a list).\n\n"
                       "Every action reports into the event log at the foot of the window.\n"
                       "Keys: Esc Break All, F2 passport, F5 start (or continue) the scan, F6 pause it."),
        this);
    text->setObjectName(QStringLiteral("AboutText"));
    v->addWidget(title);
    v->addSpacing(8);
    v->addWidget(text);
    // The stretch takes all spare height, so the two labels stay together at the top of the page.
    v->addStretch();
}

}  // namespace kvl::ui
