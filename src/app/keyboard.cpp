/*
 * Defines three function-key shortcuts, F5, F6 and F2, for the surface scan and the passport. Each
 * is installed as a window-wide QShortcut whose activation clicks the matching button, so the
 * button's own handler does the work. Each key's name is also appended to the tooltips of the
 * buttons listed for it. Whether F5 starts or continues depends on the running and paused flags
 * the scan buttons show.
 */
#include "app/keyboard.h"

#include <QPushButton>
#include <QShortcut>

#include "app/main_window.h"
#include "app/scan_binding.h"

namespace kvl::ui {
namespace {

const char* const kStartButtons[] = {"ScanStartBtn", nullptr};
const char* const kPauseButtons[] = {"PauseBtn", nullptr};
// Both passport buttons get the F2 hint, but the key itself clicks only PASSBtn.
const char* const kPassportButtons[] = {"PASSBtn", "PasspBtn", nullptr};

// Function keys: no mnemonic can take them, and the jump pad leaves them alone.
const WindowKey kKeys[] = {
    {KeyCommand::StartOrContinue, Qt::Key_F5, kStartButtons, "Start the surface scan, or continue it when paused"},
    {KeyCommand::Pause, Qt::Key_F6, kPauseButtons, "Pause a running surface scan"},
    {KeyCommand::Passport, Qt::Key_F2, kPassportButtons, "Read the drive's passport"},
};

void Run(TFm& w, KeyCommand command) {
    // The choice reads the flags the buttons display, not the worker, so a key acts as the visible
    // buttons would.
    const ScanButtons& b = w.Scan().Session().display.buttons;
    switch (command) {
        case KeyCommand::StartOrContinue:
            switch (StartKeyFor(b.running, b.paused)) {
                case StartKeyAction::Start: w.C<QPushButton>("ScanStartBtn")->click(); break;
                case StartKeyAction::Continue: w.C<QPushButton>("PauseBtn")->click(); break;
                case StartKeyAction::Nothing: break;
            }
            break;
        case KeyCommand::Pause:
            // F6 pauses only a scan that runs and is not paused; on a paused or idle scan it does
            // nothing, leaving the resume to F5.
            if (b.running && !b.paused) w.C<QPushButton>("PauseBtn")->click();
            break;
        case KeyCommand::Passport: w.C<QPushButton>("PASSBtn")->click(); break;
    }
}

}  // namespace

std::span<const WindowKey> WindowKeys() { return kKeys; }

StartKeyAction StartKeyFor(bool running, bool paused) {
    // Paused wins over running: running and paused gives Continue, running alone gives Nothing,
    // and neither gives Start.
    if (paused) return StartKeyAction::Continue;
    return running ? StartKeyAction::Nothing : StartKeyAction::Start;
}

void InstallWindowKeys(TFm& window) {
    for (const WindowKey& k : kKeys) {
        // Each shortcut is parented to the window, so it lives as long as the window does.
        auto* shortcut = new QShortcut(QKeySequence(k.key), &window);
        shortcut->setContext(Qt::WindowShortcut);
        const KeyCommand command = k.command;
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window, command] { Run(window, command); });
        const QString key = QKeySequence(k.key).toString(QKeySequence::NativeText);
        for (const char* const* name = k.buttons; *name; ++name) {
            auto* button = window.C<QPushButton>(*name);
            // An existing tooltip is kept and the key appended to it; a button without one gets,
            // for example, "Pause a running surface scan (F6)".
            const QString hint = button->toolTip().isEmpty() ? QString::fromLatin1(k.what) : button->toolTip();
            button->setToolTip(QStringLiteral("%1 (%2)").arg(hint, key));
        }
    }
}

}  // namespace kvl::ui
