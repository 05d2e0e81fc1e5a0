// The security and HPA groups of the " Standart " page on the virtual machine: the password box,
// the buttons with their warnings, the size box and the slider.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>

#include "app/controls.h"
#include "app/hpa_binding.h"
#include "app/security_binding.h"
#include "window_rig.h"

namespace kvl::test {
namespace {

bool HasLine(const WindowRig& rig, const std::string& text) {
    const auto lines = rig.Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(SecurityWindow, MaskedBoxLockAndUnlock) {
    WindowRig rig(VirtualDrive{"locked", 0});
    ASSERT_TRUE(rig.started);
    auto* box = rig.C<QLineEdit>("PwdEdit");
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(box->placeholderText(), QStringLiteral("password"));

    box->setText(QStringLiteral("korvelin"));
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    rig.Click("UnlockBtn");
    EXPECT_TRUE(HasLine(rig, "PWD removing complete"));
    EXPECT_TRUE(HasLine(rig, "Send password: \"********\". Type: USER, level: HIGH"));

    // "Master" disables the level group; Lock asks first.
    std::vector<std::string> asked;
    rig.window->Security().confirm = [&](const std::string& q) { return asked.push_back(q), true; };
    rig.C<ui::RadioGroup>("PwdTypeGrp")->Item(0)->click();
    EXPECT_FALSE(rig.C<ui::RadioGroup>("PwdLevGrp")->isEnabled());
    box->setText(QStringLiteral("boss"));
    rig.Click("LockBtn");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Set the MASTER password, security level HIGH?");
    EXPECT_TRUE(HasLine(rig, "Security operation complete"));
    for (const std::string& l : rig.Lines()) EXPECT_EQ(l.find("korvelin\""), std::string::npos) << l;
}

TEST(HpaWindow, NativeSizeSliderAndTemporarySet) {
    WindowRig rig(VirtualDrive{"", 0});
    ASSERT_TRUE(rig.started);
    rig.Click("PASSBtn");
    rig.Click("NHPABtn");
    EXPECT_EQ(rig.LastLog().text, "Get native size...OK, 312581808 LBAs (152627 Mb)");
    EXPECT_EQ(rig.C<QLineEdit>("L1")->text(), QStringLiteral("312581808"));

    rig.C<QSlider>("HpaTrack")->setValue(200);
    EXPECT_EQ(rig.C<QLineEdit>("L1")->text(), QString::number(312581808 / 400 * 200));

    rig.C<QCheckBox>("HPATpChk")->setChecked(true);
    rig.C<QLineEdit>("L1")->setText(QStringLiteral("100 Mb"));
    rig.Click("HpaBtn");
    EXPECT_TRUE(HasLine(rig, "Set HPA Command, Max LBA=204800 (100 Mb), temporarily"));

    // A permanent size asks first; No sends nothing.
    rig.C<QCheckBox>("HPATpChk")->setChecked(false);
    int asked = 0;
    rig.window->Hpa().confirm = [&](const std::string&) { return ++asked, false; };
    const size_t rows = rig.LogRows();
    rig.Click("HpaBtn");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(HasLine(rig, "Set HPA Command, Max LBA=204800 (100 Mb), permanent"));
    EXPECT_GE(rig.LogRows(), rows);
}

}  // namespace
}  // namespace kvl::test
