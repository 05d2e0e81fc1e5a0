#pragma once
// The security group of the " Standart " page: the password box (empty, the placeholder word
// as a grey cue only, the typed password masked), the type and level groups, Lock, Unlock,
// Erase and the password file button. The state is the core's (SecurityControls).
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "service/security.h"

namespace kvl {

class Shell;
class TFm;

class SecurityBinding : public QObject, public SecurityHost {
    Q_OBJECT
public:
    SecurityBinding(TFm& window, Shell& shell);
    ~SecurityBinding() override;

    const SecurityControls& State() const { return st_; }

    // The Yes/No warning (tests put their own here): text -> Yes.
    std::function<bool(const std::string& text)> confirm;
    // The open dialog: initial folder, filter, title -> file name.
    std::function<QString(const QString& dir, const QString& filter, const QString& title)> openDialog;
    // The masked box that asks for a new password again (tests put their own here): false when
    // cancelled, else the text typed.
    std::function<bool(std::string& again)> typeAgain;

    // SecurityHost.
    bool Confirm(const std::string& text) override;
    bool TypePasswordAgain(std::string& again) override;
    void ShowSecurityControls(const SecurityControls& st) override;

private:
    // Runs `f` with the context as the controls show it now.
    template <class F>
    auto With(F&& f);
    void Bind();
    void OnPasswordFile();

    TFm& window_;
    Shell& shell_;
    SecurityControls st_;
};

}  // namespace kvl
