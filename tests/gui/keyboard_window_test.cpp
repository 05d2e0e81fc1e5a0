// The window from the keyboard: the keys for Start/Continue, Pause and Passport, no two keys of a
// page alike, the tab chain of every page in reading order, and the focus drawn where it is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QShortcut>
#include <QTabBar>
#include <QTest>
#include <map>

#include "app/keyboard.h"
#include "app/tab_order.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

struct KeyWindow : WindowRig {
    explicit KeyWindow(int page) : WindowRig(VirtualDrive{"", page}) {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void Key(Qt::Key key) { QTest::keyClick(window.get(), key); }
    const ScanButtons& Buttons() { return Session().display.buttons; }
};

TEST(KeyboardWindow, KeysReadThePassportStartPauseAndContinueTheScan) {
    KeyWindow w(2);
    ASSERT_TRUE(w.started);
    const QString before = w.Pane("HDPn1");
    w.Key(Qt::Key_F2);
    EXPECT_GT(w.Psp()->topLevelItemCount(), 0);
    EXPECT_NE(w.Pane("HDPn1"), before);

    w.Key(Qt::Key_F6);  // nothing to pause yet
    EXPECT_FALSE(w.UnderWay());
    w.Key(Qt::Key_F5);
    EXPECT_TRUE(w.Buttons().running);
    EXPECT_EQ(w.C<QPushButton>("ScanStartBtn")->text(), QStringLiteral("Stop"));
    w.Key(Qt::Key_F5);  // running: the Start key does not stop it
    EXPECT_TRUE(w.Buttons().running);
    EXPECT_FALSE(w.Buttons().paused);
    w.Key(Qt::Key_F6);
    EXPECT_TRUE(w.Buttons().paused);
    EXPECT_EQ(w.C<QPushButton>("PauseBtn")->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(w.Logged("Surface scan paused"));
    w.Key(Qt::Key_F6);  // paused: the Pause key does not continue it
    EXPECT_TRUE(w.Buttons().paused);
    w.Key(Qt::Key_F5);
    EXPECT_FALSE(w.Buttons().paused);
    EXPECT_TRUE(w.Buttons().running);
    EXPECT_EQ(w.C<QPushButton>("PauseBtn")->text(), QStringLiteral("Pause"));
    w.Key(Qt::Key_Escape);
    ASSERT_TRUE(w.Finish());
    EXPECT_FALSE(w.Buttons().running);
}

TEST(KeyboardWindow, StartKeyStartsWhenIdleContinuesWhenPausedElseNothing) {
    using A = ui::StartKeyAction;
    EXPECT_EQ(ui::StartKeyFor(false, false), A::Start);
    EXPECT_EQ(ui::StartKeyFor(true, false), A::Nothing);
    EXPECT_EQ(ui::StartKeyFor(true, true), A::Continue);
}

// The buttons of the form: not the tab bar's nor the item views' own.
bool OfTheForm(const QWidget* w) {
    for (const QObject* p = w->parent(); p; p = p->parent())
        if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p)) return false;
    return true;
}

TEST(KeyboardWindow, NoTwoKeysOfAPageAlikeAndTheHintsNameTheKeys) {
    KeyWindow w(0);
    // Window-wide: the shortcuts and the actions' keys.
    std::multimap<QString, QString> windowKeys;
    for (QShortcut* s : w.window->findChildren<QShortcut*>())
        if (s->isEnabled()) windowKeys.emplace(s->key().toString(), QStringLiteral("shortcut"));
    for (QAction* a : w.window->findChildren<QAction*>())
        for (const QKeySequence& k : a->shortcuts()) windowKeys.emplace(k.toString(), a->objectName());
    for (const ui::WindowKey& k : ui::WindowKeys()) {
        const QString key = QKeySequence(k.key).toString();
        EXPECT_EQ(windowKeys.count(key), 1u) << key.toStdString();
        for (const char* const* name = k.buttons; *name; ++name)
            EXPECT_TRUE(w.C<QWidget>(*name)->toolTip().endsWith(QStringLiteral("(%1)").arg(key))) << *name;
    }
    EXPECT_EQ(windowKeys.count(QStringLiteral("Esc")), 1u);

    for (int page = 0; page < w.window->MainPage()->count(); ++page) {
        w.window->MainPage()->setCurrentIndex(page);
        QCoreApplication::processEvents();
        std::multimap<QString, QString> keys = windowKeys;
        for (QWidget* c : w.window->findChildren<QWidget*>()) {
            if (!c->isVisible() || !OfTheForm(c)) continue;
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
            else if (auto* g = qobject_cast<QGroupBox*>(c)) text = g->title();
            const QKeySequence mnemonic = QKeySequence::mnemonic(text);
            if (!mnemonic.isEmpty()) keys.emplace(mnemonic.toString(), text);
        }
        EXPECT_GE(keys.count(QStringLiteral("Alt+S")), 1u);  // the side panel's "&Sleep" is seen
        for (auto it = keys.begin(); it != keys.end(); it = keys.upper_bound(it->first))
            EXPECT_EQ(keys.count(it->first), 1u) << "page " << page << ": " << it->first.toStdString();
    }
}

std::string NameOf(const QWidget* w) {
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
}

std::vector<std::string> Names(const QList<QWidget*>& widgets) {
    std::vector<std::string> out;
    for (const QWidget* w : widgets) out.push_back(NameOf(w));
    return out;
}

// The place of `w` on `page`.
QRect On(QWidget* page, QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

// The piece of `container` that holds `w`: its child on the way down from `container`.
QWidget* PieceOf(QWidget* container, QWidget* w) {
    while (w && w->parentWidget() != container) w = w->parentWidget();
    return w;
}

// On `container`, the tab stops go piece by piece (a group's stops together) and from a piece to
// the next never back up: not to one wholly above it, not to the left on its own row.
void ExpectReadingOrder(QWidget* page, QWidget* container, const QList<QWidget*>& stops) {
    QList<QWidget*> pieces;
    for (QWidget* s : stops) {
        QWidget* p = PieceOf(container, s);
        if (pieces.isEmpty() || pieces.last() != p) {
            EXPECT_FALSE(pieces.contains(p)) << NameOf(p) << " split in the tab chain";
            pieces << p;
        }
    }
    constexpr int kSameRow = 4;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QRect a = On(page, pieces[i - 1]), b = On(page, pieces[i]);
        const std::string step = NameOf(pieces[i - 1]) + " -> " + NameOf(pieces[i]);
        EXPECT_FALSE(b.bottom() < a.top()) << step << " goes up";
        EXPECT_FALSE(b.left() < a.left() && b.top() <= a.top() + kSameRow) << step << " goes left";
    }
    for (QWidget* p : pieces) {
        if (stops.contains(p)) continue;
        QList<QWidget*> inner;
        for (QWidget* s : stops)
            if (p->isAncestorOf(s)) inner << s;
        ExpectReadingOrder(page, p, inner);
    }
}

TEST(KeyboardWindow, TabChainOfEveryPageGoesInReadingOrder) {
    KeyWindow w(0);
    for (int page = 0; page < w.window->MainPage()->count(); ++page) {
        w.window->MainPage()->setCurrentIndex(page);
        QCoreApplication::processEvents();
        QWidget* p = w.window->MainPage()->currentWidget();
        const QList<QWidget*> stops = ui::TabStopsByGeometry(p);
        if (page < 5) {
            EXPECT_GT(stops.size(), 3) << "page " << page;
        }
        // The chain as Tab walks it from the first stop.
        QList<QWidget*> chain;
        if (!stops.isEmpty()) {
            QWidget* at = stops.first();
            do {
                if (stops.contains(at)) chain << at;
                at = at->nextInFocusChain();
            } while (at != stops.first());
        }
        EXPECT_EQ(Names(chain), Names(stops)) << "page " << page;
        ExpectReadingOrder(p, p, chain);
    }
}

// The focus comes by the Tab key, as a user moves it; the control must look different then.
TEST(KeyboardWindow, FocusIsDrawn) {
    KeyWindow w(0);
    const QList<QWidget*> stops = ui::TabStopsByGeometry(w.window->MainPage()->currentWidget());
    for (const char* name : {"PASSBtn", "PassChk"}) {
        auto* c = w.C<QWidget>(name);
        qsizetype at = stops.indexOf(c);
        ASSERT_GT(at, 0) << name;
        while (at > 0 && !stops[at - 1]->isEnabled()) --at;  // Tab passes over disabled controls
        ASSERT_GT(at, 0) << name;
        stops[at - 1]->setFocus();
        const QImage plain = c->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(c->hasFocus()) << name;
        const QImage focused = c->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("KVL_FOCUS_PNG"))
            focused.save(qEnvironmentVariable("KVL_FOCUS_PNG") + QLatin1String(name) + QStringLiteral(".png"));
        EXPECT_NE(plain, focused) << name << ": the focus does not show";
    }
}

}  // namespace
}  // namespace kvl::test
