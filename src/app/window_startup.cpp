// Start-up and the settings record as the window sees them: stored values go into the
// controls (whose handlers then run), and at close the controls fill the record again.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/graph_view.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "shell/tr_command.h"

namespace kvl {
namespace {

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

StartupResult TFm::Startup(const StartupOptions& options) {
    const StartupResult r = RunStartup(shell_, *this, options);
    if (r.ok) {
        C<QWidget>("Button1")->setEnabled(TrButtonEnabled(shell_.trKey));
        ShowChannel();
        if (!options.underTest.empty())
            setWindowTitle(QString::fromLatin1(kProgramTitle) + QStringLiteral(" \u2014 ") +
                           QString::fromStdString(options.underTest));
    }
    return r;
}

void TFm::PrepareControls() {
    C<QTimer>("IndTimer")->stop();
    C<ui::RadioGroup>("ScRemapGroup")->SetItemEnabled(3, false);  // "Restore"
    scan_->ResetDirection();
}

void TFm::ApplySetting(Shell& shell, const SettingDef& def, const Settings& s) {
    const char* control = def.control;
    const int* intValue = std::holds_alternative<int Settings::*>(def.member)
                              ? &(s.*std::get<int Settings::*>(def.member)) : nullptr;
    const bool* boolValue = std::holds_alternative<bool Settings::*>(def.member)
                                ? &(s.*std::get<bool Settings::*>(def.member)) : nullptr;
    const std::string* textValue = std::holds_alternative<std::string Settings::*>(def.member)
                                       ? &(s.*std::get<std::string Settings::*>(def.member)) : nullptr;

    if (Is(control, "TFm")) {
        // The whole stored place, fitted to the screens there are now: a place saved on a
        // screen since removed, or a size no screen has, still opens a visible window.
        std::vector<ScreenRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect r = screen->availableGeometry();
            screens.push_back({r.x(), r.y(), r.width(), r.height()});
        }
        // A size saved on a smaller screen (at a scale factor since changed) opens no smaller than
        // the form itself where this screen has room for it.
        const QSize form = centralWidget()->sizeHint();
        const ScreenRect fit =
            FitWindowToScreens({s.X, s.Y, std::max(s.Width, form.width()), std::max(s.Height, form.height())}, screens);
        move(fit.x, fit.y);
        resize(fit.width, fit.height);
        return;
    }
    if (Is(control, "MainPage")) {
        MainPage()->setCurrentIndex(*intValue);
        return;
    }
    // The channel keeps its own state: the core applies the value, the controls show it.
    if (control[0] == '\0' || Is(control, "PortBox") || Is(control, "aschk")) {
        StartupHost::ApplySetting(shell, def, s);
        ShowChannel();
        return;
    }
    if (Is(control, "PwdEdit")) return;  // the box starts empty: its word is only the grey cue
    QObject* o = controls_.Find(QString::fromLatin1(control));
    if (!o) return;
    if (auto* box = qobject_cast<QCheckBox*>(o)) {
        box->setChecked(*boolValue);  // a change runs the box's handler
    } else if (auto* slider = qobject_cast<QSlider*>(o)) {
        slider->setValue(*intValue);  // clamped by the slider; a change runs its handler
    } else if (auto* spin = qobject_cast<QSpinBox*>(o)) {
        spin->setValue(*intValue);
    } else if (auto* group = qobject_cast<ui::RadioGroup*>(o)) {
        // An item switched off by non-destructive mode is not put in force by a stored value.
        QRadioButton* item = group->Item(*intValue);
        if (item && item->isEnabled() && group->ItemIndex() != *intValue) {
            group->SetItemIndex(*intValue);
            if (group->onClick) group->onClick(*intValue);
        }
    } else if (auto* time = qobject_cast<QTimeEdit*>(o)) {
        time->setTime(QTime(0, 0).addSecs(*intValue));
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        edit->setText(QString::fromStdString(*textValue));
    }
}

PortGrantResult TFm::GrantPorts(Shell& shell, bool autoInstallDriver) {
    return portGrant_ ? portGrant_() : StartupHost::GrantPorts(shell, autoInstallDriver);
}

void TFm::ClearSpeedGraph() { scan_->ClearSpeedGraph(); }

void TFm::StartIndicatorTimer() { C<QTimer>("IndTimer")->start(); }

void TFm::RecomputeClassBounds() { scan_->RecomputeBounds(); }

void TFm::ProbePowerAdaptor() { scan_->ProbeAdaptor(); }

void TFm::CopyRefreshFlag() {
    passportRefresh_ = C<QCheckBox>("lbasyncChk")->isChecked();
    passport_->SetRefreshSwitch(passportRefresh_);
}

Settings TFm::CollectSettings(const Shell& shell) { return shell.CollectSettings(WindowSettings()); }

Settings TFm::WindowSettings() const {
    Settings s;
    s.X = x();
    s.Y = y();
    s.Height = height();
    s.Width = width();
    s.PageIndex = MainPage()->currentIndex();
    s.Name = windowTitle().toStdString();
    for (const SettingDef& def : SettingsReadOrder()) {
        QObject* o = controls_.Find(QString::fromLatin1(def.control));
        if (!o || qobject_cast<QComboBox*>(o)) continue;  // PortBox: the channel's own state
        if (auto* box = qobject_cast<QCheckBox*>(o)) {
            if (auto* m = std::get_if<bool Settings::*>(&def.member)) s.*(*m) = box->isChecked();
        } else if (auto* slider = qobject_cast<QSlider*>(o)) {
            if (auto* m = std::get_if<int Settings::*>(&def.member)) s.*(*m) = slider->value();
        } else if (auto* spin = qobject_cast<QSpinBox*>(o)) {
            if (auto* m = std::get_if<int Settings::*>(&def.member)) s.*(*m) = spin->value();
        } else if (auto* group = qobject_cast<ui::RadioGroup*>(o)) {
            if (auto* m = std::get_if<int Settings::*>(&def.member)) s.*(*m) = group->ItemIndex();
        } else if (auto* time = qobject_cast<QTimeEdit*>(o)) {
            if (auto* m = std::get_if<int Settings::*>(&def.member)) s.*(*m) = QTime(0, 0).secsTo(time->time());
        } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            if (auto* m = std::get_if<std::string Settings::*>(&def.member)) s.*(*m) = edit->text().toStdString();
        }
    }
    return s;
}

}  // namespace kvl
