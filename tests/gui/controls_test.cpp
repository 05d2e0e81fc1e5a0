// Every named control of the window exists with its caption, hint, design state and range.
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
#include <QTime>
#include <QTimeEdit>
#include <QTimer>

#include "app/control_table.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

using ui::Kind;

QStringList Items(const char* items) { return QString::fromUtf8(items).split(QLatin1Char('|')); }

// Checks one control against its row; returns what differs.
QString Mismatch(QObject* o, const ui::ControlSpec& c) {
    if (!o) return QStringLiteral("missing");
    const QString caption = QString::fromUtf8(c.caption);
    auto* w = qobject_cast<QWidget*>(o);
    if (w) {
        if (w->toolTip() != QString::fromUtf8(c.hint)) return QStringLiteral("hint ") + w->toolTip();
        if (w->isEnabled() == bool(c.flags & ui::kDisabled)) return QStringLiteral("enabled state");
        if (c.kind != Kind::Menu && w->isHidden() != bool(c.flags & ui::kHidden)) return QStringLiteral("visibility");
    }
    switch (c.kind) {
    case Kind::Button:
        if (qobject_cast<QAbstractButton*>(o)->text() != caption) return QStringLiteral("caption");
        break;
    case Kind::Check: {
        auto* box = qobject_cast<QCheckBox*>(o);
        if (!box || box->text() != caption) return QStringLiteral("caption");
        if (box->isChecked() != (c.value != 0)) return QStringLiteral("checked");
        break;
    }
    case Kind::Radio: {
        auto* g = qobject_cast<ui::RadioGroup*>(o);
        if (!g || g->title() != caption) return QStringLiteral("title");
        const QStringList items = Items(c.items);
        if (g->Count() != items.size()) return QStringLiteral("item count");
        for (int i = 0; i < items.size(); ++i)
            if (g->Item(i)->text() != items[i]) return QStringLiteral("item ") + items[i];
        if (g->ItemIndex() != c.value) return QStringLiteral("item index");
        break;
    }
    case Kind::Combo:
    case Kind::EditCombo: {
        auto* box = qobject_cast<QComboBox*>(o);
        const QStringList items = Items(c.items);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        if (shown != items) return QStringLiteral("items");
        if (box->currentIndex() != c.value) return QStringLiteral("item index");
        break;
    }
    case Kind::Edit: {
        auto* e = qobject_cast<QLineEdit*>(o);
        if (!e || e->text() != caption) return QStringLiteral("text");
        if (c.max > 0 && e->property("maxChars").toInt() != c.max) return QStringLiteral("max length");
        break;
    }
    case Kind::Spin: {
        auto* s = qobject_cast<QSpinBox*>(o);
        if (!s || s->minimum() != c.min || s->maximum() != c.max || s->value() != c.value) return QStringLiteral("range");
        break;
    }
    case Kind::Track: {
        auto* s = qobject_cast<QSlider*>(o);
        if (!s || s->minimum() != c.min || s->maximum() != c.max || s->value() != c.value) return QStringLiteral("range");
        break;
    }
    case Kind::Label:
    case Kind::Led:
    case Kind::Pane:
        if (!qobject_cast<QLabel*>(o) || qobject_cast<QLabel*>(o)->text() != caption) return QStringLiteral("caption");
        break;
    case Kind::Shape:
        if (!qobject_cast<ui::Lamp*>(o) || qobject_cast<ui::Lamp*>(o)->Fill() != uint32_t(c.value))
            return QStringLiteral("fill");
        break;
    case Kind::Progress: {
        auto* p = qobject_cast<QProgressBar*>(o);
        if (!p || p->minimum() != c.min || p->maximum() != c.max) return QStringLiteral("range");
        break;
    }
    case Kind::Time: {
        auto* t = qobject_cast<QTimeEdit*>(o);
        if (!t || t->time() != QTime::fromString(caption, QStringLiteral("H:mm"))) return QStringLiteral("time");
        break;
    }
    case Kind::Timer:
        if (!qobject_cast<QTimer*>(o) || qobject_cast<QTimer*>(o)->interval() != c.value)
            return QStringLiteral("interval");
        break;
    case Kind::Menu:
        if (!qobject_cast<QMenu*>(o)) return QStringLiteral("kind");
        break;
    case Kind::MenuItem: {
        auto* a = qobject_cast<QAction*>(o);
        if (!a || a->text() != caption) return QStringLiteral("caption");
        if (!a->parent() || a->parent()->objectName() != QString::fromLatin1(c.items)) return QStringLiteral("menu");
        break;
    }
    default:
        if (!w) return QStringLiteral("kind");
        break;
    }
    return {};
}

TEST(WindowControls, EveryNamedControlExistsWithItsDesignState) {
    WindowRig rig;  // before start-up: the design state
    int checked = 0;
    for (const ui::ControlSpec& c : ui::Controls()) {
        const QList<QObject*> found = rig.window->findChildren<QObject*>(QString::fromLatin1(c.name));
        ASSERT_EQ(found.size(), 1) << c.name << " is not there exactly once";
        EXPECT_EQ(Mismatch(found.first(), c).toStdString(), "") << c.name;
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(ui::Controls().size()));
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
    const QSize min = rig.window->minimumSizeHint();
    EXPECT_LE(min.width(), 750);
    EXPECT_LE(min.height(), 525);
    // The map and the graph keep the size the scan draws for.
    EXPECT_EQ(rig.C<QWidget>("Grid")->size(), QSize(377, 369));
    EXPECT_EQ(rig.C<QWidget>("GF")->size(), QSize(376, 369));
}

}  // namespace
}  // namespace kvl::test
