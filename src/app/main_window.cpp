#include "app/main_window.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/bottom_panel.h"
#include "app/pages/pages.h"
#include "app/side_panel.h"

namespace kvl {

TFm::TFm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Fm"));
    setWindowTitle(QStringLiteral("Korvelin 4.0"));
    BuildUi();
    move(10, 10);
    resize(750, 525);
}

TFm::~TFm() = default;

QTabWidget* TFm::MainPage() const { return C<QTabWidget>("MainPage"); }

void TFm::BuildUi() {
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    v->addWidget(new ui::StatusPanes(controls_, central));

    auto* middle = new QHBoxLayout;
    middle->setSpacing(2);
    auto* pages = qobject_cast<QTabWidget*>(controls_.W("MainPage", central));
    const auto captions = ui::PageCaptions();
    pages->addTab(new ui::StandartPage(controls_, pages), QString::fromLatin1(captions[0]));
    pages->addTab(new ui::SmartPage(controls_, pages), QString::fromLatin1(captions[1]));
    pages->addTab(new ui::TestsPage(controls_, pages), QString::fromLatin1(captions[2]));
    pages->addTab(new ui::AdvancedPage(controls_, pages), QString::fromLatin1(captions[3]));
    pages->addTab(new ui::SetupPage(controls_, pages), QString::fromLatin1(captions[4]));
    pages->addTab(new ui::AboutPage(pages), QString::fromLatin1(captions[5]));
    pages->setDocumentMode(false);
    middle->addWidget(pages, 1);
    middle->addWidget(new ui::SidePanel(controls_, central));
    v->addLayout(middle, 1);
    v->addWidget(new ui::BottomPanel(controls_, central));
    controls_.Make("IndTimer", this);
    setCentralWidget(central);
}

}  // namespace kvl
