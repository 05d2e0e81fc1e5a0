#pragma once
// The window's own keys for the surface scan and the passport. They sit beside the keys the
// window already answers: the side panel's "&" mnemonics (Alt+S, Alt+C, Alt+R, Alt+P), Esc
// (Break All), Ctrl+R (Save report) and the arrow keys of the jump pad; none of them is taken.
#include <QKeySequence>
#include <span>

namespace kvl {
class TFm;
}

namespace kvl::ui {

enum class KeyCommand {
    StartOrContinue,  // a fresh scan, or the paused one goes on; nothing while one runs
    Pause,            // the running scan pauses; nothing otherwise
    Passport,         // the "Passport" button
};

struct WindowKey {
    KeyCommand command;
    QKeyCombination key;
    const char* const* buttons;  // nullptr-terminated: the buttons whose hints name the key
    const char* what;            // the hint's words when the button has none of its own
};

std::span<const WindowKey> WindowKeys();

// What the Start key does with the scan as its buttons show it.
enum class StartKeyAction { Start, Continue, Nothing };
StartKeyAction StartKeyFor(bool running, bool paused);

// The shortcuts on the window (window-wide, on every page) and their keys in the buttons' hints.
void InstallWindowKeys(TFm& window);

}  // namespace kvl::ui
