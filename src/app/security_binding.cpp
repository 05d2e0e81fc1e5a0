/*
 * Connects the security group's widgets to the core's security handlers. The constructor clears
 * the password box, reads the two radio groups into the state, shows that state and then binds
 * each control. Every handler runs through With, which builds a fresh SecurityContext from the
 * passport binding's current context, this binding's SecurityControls and the shell's erase
 * password. The binding is also the core's SecurityHost, so the core calls back into it to ask
 * Yes/No, to get a password typed again and to redraw the controls. The confirm, typeAgain and
 * openDialog members can replace the modal dialogs.
 */
#include "app/security_binding.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "shell/shell.h"

namespace kvl {

namespace {

// A typed password is masked; a file reference shows the file's name.
void ShowBoxText(QLineEdit* box, const std::string& text) {
    // rfind with position 0 only tests whether the text starts with kPasswordFilePrefix: such a
    // text is shown in clear, and anything else, empty text included, is masked.
    const bool file = text.rfind(kPasswordFilePrefix, 0) == 0;
    box->setEchoMode(file ? QLineEdit::Normal : QLineEdit::Password);
    const QString q = QString::fromStdString(text);
    // The comparison skips setText when the text is unchanged, which keeps the cursor where it is.
    // The blocker stops setText from emitting textChanged, whose handler in Bind would store the
    // text and call this function again.
    if (box->text() != q) {
        const QSignalBlocker quiet(box);
        box->setText(q);
    }
}

}  // namespace

template <class F>
auto SecurityBinding::With(F&& f) {
    PassportContext pc = window_.Passport().Context();
    // Both are refreshed on every call, so each handler sees the shell's current erase password.
    // With no settings file path, the message names "the settings file" instead.
    st_.ErasePassword = shell_.erasePassword;
    st_.ErasePasswordKept = "the setting \"Erase password\" of section [Security] in " +
                            (shell_.paths.SettingsFile.empty() ? std::string("the settings file")
                                                               : shell_.paths.SettingsFile.string());
    // The context is built on each call from the local passport context and exists only while f
    // runs. Passing this makes the binding the host for the core's callbacks.
    SecurityContext c{pc, st_, this};
    return f(c);
}

SecurityBinding::SecurityBinding(TFm& window, Shell& shell) : window_(window), shell_(shell) {
    openDialog = [this](const QString& dir, const QString& filter, const QString& title) {
        // The filter string is also the initially selected filter.
        QString selected = filter;
        return QFileDialog::getOpenFileName(&window_, title, dir, filter, &selected);
    };
    auto* box = window_.C<QLineEdit>("PwdEdit");
    box->clear();
    box->setPlaceholderText(QString::fromLatin1(kPasswordCue.data(), static_cast<int>(kPasswordCue.size())));
    // Index 0 of PwdTypeGrp means Master, and index 1 of PwdLevGrp means the maximum level.
    st_.Master = window_.C<ui::RadioGroup>("PwdTypeGrp")->ItemIndex() == 0;
    st_.LevelMax = window_.C<ui::RadioGroup>("PwdLevGrp")->ItemIndex() == 1;
    // Applies the initial state, which also enables the level group only for a non-Master type.
    ShowSecurityControls(st_);
    Bind();
}

SecurityBinding::~SecurityBinding() = default;

void SecurityBinding::Bind() {
    auto* box = window_.C<QLineEdit>("PwdEdit");
    connect(box, &QLineEdit::textChanged, this, [this, box](const QString& text) {
        // The typed text becomes the core's state first. ShowBoxText then only adjusts the echo
        // mode, because the box already holds this text.
        st_.PwdEdit = text.toStdString();
        ShowBoxText(box, st_.PwdEdit);
    });
    window_.C<ui::RadioGroup>("PwdTypeGrp")->onClick = [this](int item) {
        With([item](SecurityContext& c) { PwdTypeGrpClick(c, item == 0); });
    };
    window_.C<ui::RadioGroup>("PwdLevGrp")->onClick = [this](int item) {
        With([item](SecurityContext& c) { PwdLevGrpClick(c, item == 1); });
    };
    const struct {
        const char* button;
        bool (*handler)(SecurityContext&);
    } buttons[] = {{"LockBtn", LockBtnClick}, {"UnlockBtn", UnlockBtnClick}, {"PwdEraseBtn", PwdEraseBtnClick}};
    for (const auto& b : buttons) {
        // The handler's bool result is discarded.
        connect(window_.C<QPushButton>(b.button), &QPushButton::clicked, this, [this, h = b.handler] { With(h); });
    }
    connect(window_.C<QPushButton>("RzBitBtn36"), &QPushButton::clicked, this, [this] { OnPasswordFile(); });
}

void SecurityBinding::OnPasswordFile() {
    const QString dir = QString::fromStdString(st_.PasswordFolder.string());
    // A cancelled dialog yields an empty name, which is still passed to ChoosePasswordFile.
    const QString name = openDialog(dir, QString::fromLatin1(kOpenPasswordFilter), QString::fromLatin1(kOpenPasswordTitle));
    With([&](SecurityContext& c) { return ChoosePasswordFile(c, name.toStdString()); });
}

bool SecurityBinding::Confirm(const std::string& text) {
    // An installed confirm replaces the modal box completely.
    if (confirm) return confirm(text);
    // No is the default, so pressing Enter declines.
    return QMessageBox::warning(&window_, window_.windowTitle(), QString::fromStdString(text),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool SecurityBinding::TypePasswordAgain(std::string& again) {
    if (typeAgain) return typeAgain(again);
    bool ok = false;
    const QString text = QInputDialog::getText(&window_, window_.windowTitle(), QStringLiteral("Type the new password again:"),
                                               QLineEdit::Password, QString(), &ok);
    // again is assigned even when cancelled, and the return value tells the two cases apart.
    again = text.toStdString();
    return ok;
}

void SecurityBinding::ShowSecurityControls(const SecurityControls& st) {
    ShowBoxText(window_.C<QLineEdit>("PwdEdit"), st.PwdEdit);
    auto* type = window_.C<ui::RadioGroup>("PwdTypeGrp");
    auto* level = window_.C<ui::RadioGroup>("PwdLevGrp");
    type->SetItemIndex(st.Master ? 0 : 1);
    level->SetItemIndex(st.LevelMax ? 1 : 0);
    // The level only applies to a non-Master password, so the group is disabled for Master.
    level->setEnabled(!st.Master);
}

}  // namespace kvl
