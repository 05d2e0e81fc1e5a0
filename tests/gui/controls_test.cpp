// Every named control of the window can be reached and is available as the start-up leaves it;
// a few texts checked straight from the requirements.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include "app/control_table.h"
#include "app/log_view.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

using ui::Kind;

// The controls the window keeps unavailable at start-up on an idle drive before any passport:
// they wait for what a drive reports (MAX, AAM, HPA), a choice (long writing, the vendor test
// number) or a key (the vendor button), or a scan to pause; the port boxes open for a custom
// channel only.
const QStringList kDisabledAtStart = {"BasePortEdit", "AltPortEdit",  "AAMTrack", "AAMMinBtn", "AAMOffBtn",
                                      "HpaTrack",     "SmVSTestEdit", "MaxLbaButton", "EnLwChk", "Button1",
                                      "PauseBtn"};
// Hidden until something shows them: the memo behind "Copy to Clipboard", the graph's zoom.
const QStringList kHiddenAtStart = {"clipboard", "TrackBar", "GfMul"};

// Whether the user can get at `w` with the window as it is shown: on screen inside the window,
// and a click at its centre lands on it rather than on a sibling drawn over it.
QString Unreachable(QWidget* window, QWidget* w) {
    if (!w->isVisible()) return QStringLiteral("not visible");
    if (w->width() <= 0 || w->height() <= 0) return QStringLiteral("no size");
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!window->rect().contains(inWindow.center())) return QStringLiteral("outside the window");
    QWidget* hit = window->childAt(inWindow.center());
    if (hit == w || w->isAncestorOf(hit)) return {};
    return QStringLiteral("covered by ") +
           (hit ? hit->objectName() + QStringLiteral(" (") + QLatin1String(hit->metaObject()->className()) +
                      QStringLiteral(")")
                : QStringLiteral("nothing"));
}

TEST(WindowControls, EveryControlIsReachableAndEnabledAsAtStartUp) {
    WindowRig rig;
    ASSERT_TRUE(rig.Start().ok);
    TFm& window = *rig.window;
    window.show();
    QTabWidget* main = window.MainPage();
    // Turn every page; a control counts as reachable once the user can click it on one of them.
    QSet<QString> reached;
    const auto turnPages = [&] {
        for (int page = 0; page < main->count(); ++page) {
            main->setCurrentIndex(page);
            QCoreApplication::processEvents();
            for (QWidget* w : window.findChildren<QWidget*>())
                if (!w->objectName().isEmpty() && Unreachable(&window, w).isEmpty()) reached.insert(w->objectName());
        }
    };
    turnPages();
    // The speed graph and its scale share the block map's place, and the map is shown at start-up;
    // which of the two the user sees is the "Grid" switch's business: here the graph's parts only
    // have to lie within the map's place.
    auto* grid = rig.C<QWidget>("Grid");
    for (int page = 0; page < main->count(); ++page)
        if (main->widget(page)->isAncestorOf(grid)) main->setCurrentIndex(page);
    QCoreApplication::processEvents();
    const QRect mapPlace(grid->mapTo(&window, QPoint(0, 0)), grid->size());
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisible() || reached.contains(w->objectName())) continue;
        QWidget* hit = window.childAt(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()).center());
        if (hit && (hit == grid || grid->isAncestorOf(hit)) &&
            mapPlace.contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size())))
            reached.insert(w->objectName());
    }
    int widgets = 0;
    for (const ui::ControlSpec& c : ui::Controls()) {
        const QString name = QString::fromLatin1(c.name);
        const QList<QObject*> found = window.findChildren<QObject*>(name);
        ASSERT_EQ(found.size(), 1) << c.name << " is not there exactly once";
        auto* w = qobject_cast<QWidget*>(found.first());
        if (!w || c.kind == ui::Kind::Menu) continue;  // timers and pop-up menus
        ++widgets;
        if (kHiddenAtStart.contains(name)) {
            EXPECT_TRUE(w->isHidden()) << c.name;
            continue;
        }
        if (!reached.contains(name)) {
            // Say why, on the page the control belongs to.
            const int page = static_cast<int>(c.page) - static_cast<int>(ui::Page::Standart);
            if (page >= 0) main->setCurrentIndex(page);
            QCoreApplication::processEvents();
            ADD_FAILURE() << c.name << " cannot be reached: " << Unreachable(&window, w).toStdString();
        }
        EXPECT_EQ(w->isEnabled(), !kDisabledAtStart.contains(name)) << c.name;
    }
    EXPECT_GT(widgets, 200);
    window.close();
}

TEST(WindowControls, SpotsFromTheRequirements) {
    WindowRig rig;  // before start-up: the design state
    EXPECT_TRUE(rig.window->Controls().Missing().isEmpty());
    // A few texts straight from the requirements, independent of the table.
    const struct { const char* name; const char* caption; const char* hint; } spots[] = {
        {"aschk", "alt-st", "Use aternate port for status-control"},
        {"BasePortEdit", " Base", "Base port address"},
        {"StopBtn", "&Sleep", "Stop HDD spindle (sleep)"},
        {"RecBtn", "Re&call", "Recallibration (10h)"},
        {"BreakBtn", "Break All", "Break all operations"},
        {"biglbaChk", "48 bit", "Enable 48-bit operations (ATA only!)"},
        {"AltSndChk", "sound", "Sound ON/OFF"},
        {"IgnDRDYChk", "DRDY", "Ignore Drive Ready bit"},
        {"HDPn1", "Press 'Passport' to init drive", ""},
        {"DRQTimeLabel", "100ms", ""},
        {"LogSaveTofChk", "Save to file:", ""},
        {"DntRmPcChk", "Don't remember Primary chan.", ""},
    };
    for (const auto& s : spots) {
        QObject* o = rig.window->findChild<QObject*>(QString::fromLatin1(s.name));
        ASSERT_NE(o, nullptr) << s.name;
        const QString text = qobject_cast<QAbstractButton*>(o) ? qobject_cast<QAbstractButton*>(o)->text()
                             : qobject_cast<QLineEdit*>(o)     ? qobject_cast<QLineEdit*>(o)->text()
                                                               : qobject_cast<QLabel*>(o)->text();
        EXPECT_EQ(text.toStdString(), s.caption) << s.name;
        EXPECT_EQ(qobject_cast<QWidget*>(o)->toolTip().toStdString(), s.hint) << s.name;
    }
    const QStringList pages = {QStringLiteral(" Standart "), QStringLiteral(" SMART "), QStringLiteral(" Tests "),
                               QStringLiteral("Advanced"), QStringLiteral("Setup"), QStringLiteral(" About ")};
    QTabWidget* main = rig.window->MainPage();
    ASSERT_EQ(main->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(main->tabText(i), pages[i]);
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Korvelin 4.0"));
}

TEST(WindowControls, PagesFitTheDefaultWindowSize) {
    WindowRig rig;
    // The form's own size, every page whole, not only the least size its scrolling pages allow.
    const QSize natural = rig.window->findChild<QWidget*>(QStringLiteral("Central"))->sizeHint();
    EXPECT_LE(natural.width(), 750);
    EXPECT_LE(natural.height(), 525);
    // The map and the graph keep the size the scan draws for.
    EXPECT_EQ(rig.C<QWidget>("Grid")->size(), QSize(377, 369));
    EXPECT_EQ(rig.C<QWidget>("GF")->size(), QSize(376, 369));
}

// Numbers as large as a 20 TB drive makes them: every one whole in its control at the default
// size and when the window is enlarged.
TEST(WindowControls, LargeNumbersFitTheirControls) {
    WindowRig rig;
    rig.window->show();
    rig.window->MainPage()->setCurrentIndex(2);
    const struct { const char* name; const char* text; } numbers[] = {
        {"Tim1Lab", "152627714"}, {"Tim2Lab", "152627714"}, {"Tim3Lab", "152627714"},
        {"Tim4Lab", "152627714"}, {"Tim5Lab", "152627714"}, {"Tim6Lab", "152627714"},
        {"ErLab", "152627714"},   {"LbaOut", "39063650304"}, {"LbaOut1", "39063650304"}, {"StartLbaEdit", "39063650304"},
        {"EndLbaEdit", "39063650304"},
    };
    for (const QSize size : {QSize(750, 525), QSize(1100, 700)}) {
        rig.window->resize(size);
        for (const auto& n : numbers) {
            QWidget* w = rig.C<QWidget>(n.name);
            ASSERT_NE(w, nullptr) << n.name;
            if (auto* label = qobject_cast<QLabel*>(w)) label->setText(QString::fromLatin1(n.text));
            if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(QString::fromLatin1(n.text));
        }
        QApplication::processEvents();
        for (const auto& n : numbers) {
            QWidget* w = rig.C<QWidget>(n.name);
            const int needed = w->fontMetrics().horizontalAdvance(QString::fromLatin1(n.text));
            int room = w->contentsRect().width();
            if (auto* edit = qobject_cast<QLineEdit*>(w)) room = edit->contentsRect().width() - 2 * 2 - edit->textMargins().left() - edit->textMargins().right();
            EXPECT_GE(room, needed) << n.name << " at " << size.width() << "x" << size.height();
            for (QWidget* sibling : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (sibling == w || !sibling->isVisible()) continue;
                EXPECT_FALSE(sibling->geometry().intersects(w->geometry()))
                    << n.name << " under " << sibling->objectName().toStdString() << " at " << size.width();
            }
        }
        for (QLabel* header : rig.window->findChildren<QLabel*>()) {
            if (header->text() != QStringLiteral("To LOG") || !header->isVisible()) continue;
            EXPECT_GE(header->contentsRect().width(), header->fontMetrics().horizontalAdvance(header->text()))
                << "To LOG at " << size.width();
        }
    }
}

// "Hints" checked: a control's hint pops up where the pointer rests; unchecked: none anywhere.
TEST(WindowControls, HintsFollowTheHintsSwitch) {
    WindowRig rig;
    rig.window->show();
    QWidget* rs = rig.C<QWidget>("ScanClrListBtn");
    rig.window->MainPage()->setCurrentIndex(2);
    QApplication::processEvents();
    const auto hintShown = [&] {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QHelpEvent e(QEvent::ToolTip, rs->rect().center(), rs->mapToGlobal(rs->rect().center()));
        QApplication::sendEvent(rs, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    rig.C<QCheckBox>("HintChk")->setChecked(true);
    EXPECT_EQ(hintShown(), QStringLiteral("Clear counters to zero"));
    rig.C<QCheckBox>("HintChk")->setChecked(false);
    EXPECT_EQ(hintShown(), QString());
}

// Whatever room the window has — the default size, the default with a real window frame taken
// off it, a 1280x800 or 1366x768 screen at scale 2 — and in two fonts, Break All, the register
// bar and the log's newest line are in view on every page; only the page scrolls, and every part
// of it can be scrolled into view.
TEST(WindowControls, BreakAllAndTheLogStayInViewOnEveryPage) {
    const QFont before = QApplication::font();
    for (const char* family : {"DejaVu Sans", "DejaVu Serif"}) {
        QApplication::setFont(QFont(QString::fromLatin1(family), 9));
        WindowRig rig;
        rig.window->show();
        for (int i = 0; i < 30; ++i) rig.window->shell().ata.log->AddLogLine("line " + std::to_string(i), false, kLogStep);
        for (const QSize size : {QSize(750, 525), QSize(742, 492), QSize(640, 400), QSize(683, 384)}) {
            rig.window->resize(size);
            QTabWidget* pages = rig.window->MainPage();
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                // Twice: a narrow window puts the register rows one above the other, then lays out again.
                QApplication::processEvents();
                QApplication::processEvents();
                const std::string where = std::string(family) + " " + std::to_string(size.width()) + "x" +
                                          std::to_string(size.height()) + " page " + std::to_string(page);
                ASSERT_EQ(rig.window->size(), size) << where;
                const QRect window = rig.window->rect();
                for (const char* name : {"BreakBtn", "StringLog", "HdPanel", "BigLbaLed"}) {
                    QWidget* w = rig.C<QWidget>(name);
                    EXPECT_TRUE(window.contains(QRect(w->mapTo(rig.window.get(), QPoint(0, 0)), w->size())))
                        << name << " at " << where;
                }
                auto* log = rig.C<QTableView>("StringLog");
                const QModelIndex newest = log->model()->index(log->model()->rowCount() - 1, ui::LogTableModel::kMessage);
                EXPECT_TRUE(log->viewport()->rect().contains(log->visualRect(newest))) << where;
                EXPECT_EQ(newest.data().toString(), QStringLiteral("line 29"));
                auto* scroller = qobject_cast<QScrollArea*>(pages->currentWidget());
                ASSERT_NE(scroller, nullptr) << where;
                for (QWidget* part : scroller->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!part->isVisible()) continue;
                    scroller->ensureWidgetVisible(part, 0, 0);
                    const QPoint centre = part->mapTo(scroller->viewport(), part->rect().center());
                    EXPECT_TRUE(scroller->viewport()->rect().contains(centre))
                        << part->objectName().toStdString() << " at " << where;
                }
            }
        }
    }
    QApplication::setFont(before);
}

// The pages keep their height; a taller window gives the room to the log.
TEST(WindowControls, TheLogGrowsWithTheWindow) {
    WindowRig rig;
    rig.window->show();
    rig.window->resize(750, 525);
    QApplication::processEvents();
    const int pages = rig.window->MainPage()->height();
    const int log = rig.C<QWidget>("StringLog")->height();
    rig.window->resize(750, 825);
    QApplication::processEvents();
    EXPECT_EQ(rig.window->MainPage()->height(), pages);
    EXPECT_EQ(rig.C<QWidget>("StringLog")->height(), log + 300);
}

// At the default size every page shows whole, without a scroll bar, also after the speed graph
// was shown in place of the map (its scale buttons widen the read-out column).
TEST(WindowControls, TheFormFitsTheDefaultSizeOnEveryPage) {
    WindowRig rig;
    rig.window->resize(750, 525);
    rig.window->show();
    QTabWidget* pages = rig.window->MainPage();
    for (const bool grid : {true, false, true}) {
        pages->setCurrentIndex(2);
        rig.C<QCheckBox>("DisGridChk")->setChecked(grid);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            auto* scroller = qobject_cast<QScrollArea*>(pages->currentWidget());
            ASSERT_NE(scroller, nullptr);
            EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible()) << "page " << i << ", grid " << grid;
            EXPECT_FALSE(scroller->verticalScrollBar()->isVisible()) << "page " << i << ", grid " << grid;
        }
    }
}

}  // namespace
}  // namespace kvl::test
