// Every button of the window does something: on the virtual machine, each visible and enabled
// button of every page is clicked, and each must log a line, open a dialog or change a control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "app/hpa_binding.h"
#include "app/report_binding.h"
#include "app/security_binding.h"
#include "app/seek_binding.h"
#include "app/smart_binding.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

// What a user can see of a widget.
QString Look(QWidget* w) {
    QStringList s;
    s << QString::number(w->isEnabled()) << QString::number(w->isVisible()) << w->toolTip() << w->styleSheet()
      << w->palette().color(QPalette::ButtonText).name() << w->palette().color(QPalette::WindowText).name();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) s << b->text() << QString::number(b->isChecked());
    if (auto* l = qobject_cast<QLabel*>(w)) {
        s << l->text() << l->property("on").toString();
        if (auto* lamp = qobject_cast<ui::Lamp*>(w)) s << QString::number(lamp->Fill());
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) s << e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) s << e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) s << QString::number(c->currentIndex()) << QString::number(c->count());
    if (auto* n = qobject_cast<QAbstractSpinBox*>(w)) s << n->text();
    if (auto* k = qobject_cast<QAbstractSlider*>(w)) s << QString::number(k->value());
    if (auto* p = qobject_cast<QProgressBar*>(w)) s << QString::number(p->value());
    if (auto* t = qobject_cast<QTabWidget*>(w)) s << QString::number(t->currentIndex());
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        s << QString::number(t->topLevelItemCount());
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            for (int c = 0; c < t->columnCount(); ++c) s << t->topLevelItem(i)->text(c);
    }
    if (auto* t = qobject_cast<QTableWidget*>(w)) s << QString::number(t->rowCount());
    return s.join(QLatin1Char('\x1f'));
}

using Snapshot = std::map<QWidget*, QString>;

// Every widget of the window and its look.
Snapshot Take(TFm& window) {
    Snapshot out;
    for (QWidget* w : window.findChildren<QWidget*>()) out[w] = Look(w);
    return out;
}

QStringList Changed(const Snapshot& before, const Snapshot& after) {
    QStringList names;
    for (const auto& [w, look] : after) {
        const auto it = before.find(w);
        if (it == before.end() || it->second != look)
            names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    return names;
}

// The buttons of the form: not the tab bar's nor the item views' own.
bool OfTheForm(QAbstractButton* b) {
    for (QObject* p = b->parent(); p; p = p->parent())
        if (qobject_cast<QTabBar*>(p) || qobject_cast<QAbstractItemView*>(p)) return false;
    return true;
}

struct ButtonsWindow : WindowRig {
    explicit ButtonsWindow(int page) : WindowRig(VirtualDrive{"", page}) {
        // Every dialog is answered "no" or cancelled, and counted.
        auto open = [this](const QString&, const QString&, const QString&) { return Asked(); };
        window->Passport().SetOpenDialog(open);
        window->Smart().SetOpenDialog(open);
        window->Security().openDialog = open;
        window->Security().confirm = [this](const std::string&) { return !Asked().isNull(); };
        window->Hpa().confirm = [this](const std::string&) { return !Asked().isNull(); };
        window->Scan().confirmWrite = [this](const std::string&, const std::string&) { return !Asked().isNull(); };
        window->Scan().savePictureDialog = [this](const QString&) { return Asked(); };
        window->Seek().confirmWrite = [this](const std::string&) { return !Asked().isNull(); };
        window->Report().SetSaveDialog([this](const QString&, const QString&) { return Asked(); });
        // Any other modal window is closed as it opens.
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                d->reject();
            }
        });
        closer.start();
        // The indicators repaint when the test says, not on the wall clock's timer.
        C<QTimer>("IndTimer")->stop();
        window->show();
        Press();  // the passport read: what needs the drive's facts is on
        QCoreApplication::processEvents();
    }
    QString Asked() {
        ++dialogs;
        return {};
    }
    // Stops whatever a click started, the way a user does: Break All, then the workers end.
    bool Settle() {
        auto& seek = window->Seek();
        if (UnderWay() || seek.Session().WorkerOutstanding()) window->BreakAll();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (UnderWay() || Scan().Pumping() || seek.Session().WorkerOutstanding() ||
               seek.Session().coord.flags.SeekActive || seek.Pumping()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Scan().Pump();
            seek.Pump();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        QCoreApplication::processEvents();
        return true;
    }
    std::vector<std::string> LogTail() const {
        const auto all = Lines();
        return {all.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(all.size(), 3)), all.end()};
    }

    // The files of the program folder (the log file, saved reports and pictures) and their sizes.
    std::map<std::string, uintmax_t> Files() const {
        std::map<std::string, uintmax_t> out;
        for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
            if (f.is_regular_file()) out[f.path().string()] = f.file_size();
        return out;
    }

    // Clicks `b` and says what it did; empty when nothing.
    QString ClickAndSee(QAbstractButton* b) {
        window->RefreshIndicators();
        QCoreApplication::processEvents();
        const Snapshot before = Take(*window);
        const size_t rows = LogRows();
        const auto tail = LogTail();
        const int asked = dialogs;
        const auto files = Files();
        b->click();
        QCoreApplication::processEvents();
        window->Scan().Pump();
        window->Seek().Pump();
        window->RefreshIndicators();
        QStringList did;
        if (dialogs != asked) did << QStringLiteral("dialog");
        if (LogRows() != rows || LogTail() != tail) did << QStringLiteral("log");
        if (Files() != files) did << QStringLiteral("file");
        const QStringList changed = Changed(before, Take(*window));
        if (!changed.isEmpty()) did << changed.join(QLatin1Char(','));
        return did.join(QLatin1Char(' '));
    }

    QTimer closer;
    int dialogs = 0;
};

// A radio item already chosen does nothing when clicked again: another item is chosen first.
void ChooseAnother(QAbstractButton* b) {
    auto* radio = qobject_cast<QRadioButton*>(b);
    if (!radio || !radio->isChecked()) return;
    for (QRadioButton* other : b->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (other != b && other->isEnabled() && other->isVisible()) {
            other->click();
            return;
        }
}

// A button whose work shows only from some state gets that state first.
const struct {
    const char* button;
    void (*prepare)(ButtonsWindow&);
} kPrepared[] = {
    {"Button3", [](ButtonsWindow& w) { w.C<QLineEdit>("StartLbaEdit")->setText(QStringLiteral("100")); }},
    {"MaxLbaButton", [](ButtonsWindow& w) { w.C<QLineEdit>("EndLbaEdit")->setText(QStringLiteral("1")); }},
    {"ScanClrListBtn",  // the counters of a scan to clear
     [](ButtonsWindow& w) {
         w.Range("0", "4096");
         w.Click("ScanStartBtn");
         ASSERT_TRUE(w.Finish());
     }},
    {"BreakBtn", [](ButtonsWindow& w) { w.Click("ScanStartBtn"); }},  // a scan to break
};

void Prepare(ButtonsWindow& w, QAbstractButton* b) {
    for (const auto& p : kPrepared)
        if (b->objectName() == QLatin1String(p.button)) p.prepare(w);
}

// The buttons a user can click on each page, by name, of a window whose drive's passport is read.
std::vector<std::pair<int, QString>> ButtonsToClick() {
    ButtonsWindow w(0);
    std::vector<std::pair<int, QString>> out;
    QSet<QString> seen;
    for (int page = 0; page < w.window->MainPage()->count(); ++page) {
        w.window->MainPage()->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (QAbstractButton* b : w.window->findChildren<QAbstractButton*>()) {
            if (!OfTheForm(b) || !b->isVisible() || !b->isEnabled() || seen.contains(b->objectName())) continue;
            EXPECT_FALSE(b->objectName().isEmpty()) << b->text().toStdString();
            seen.insert(b->objectName());
            out.emplace_back(page, b->objectName());
        }
    }
    return out;
}

// Each button in a window of its own, so that what one click leaves behind (a slave device
// chosen, the drive asleep, the adaptor off) does not decide what the next one can do.
TEST(ButtonsWindow, EveryButtonOfEveryPageDoesSomething) {
    const auto buttons = ButtonsToClick();
    EXPECT_GT(buttons.size(), 60u);
    QStringList dead;
    for (const auto& [page, name] : buttons) {
        ButtonsWindow w(page);
        auto* b = w.window->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name.toStdString();
        ChooseAnother(b);
        ASSERT_TRUE(w.Settle());
        Prepare(w, b);
        if (w.ClickAndSee(b).isEmpty()) dead << name;
        ASSERT_TRUE(w.Settle()) << name.toStdString() << " left a worker running";
    }
    EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace kvl::test
