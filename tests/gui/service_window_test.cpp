// The security and HPA groups of the " Standart " page on the virtual machine: the password box,
// the buttons with their warnings, the size box and the slider.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <filesystem>
#include <fstream>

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

    // "Master" disables the level group; Lock asks first, then has the password typed again.
    std::vector<std::string> asked;
    rig.window->Security().confirm = [&](const std::string& q) { return asked.push_back(q), true; };
    std::string retyped = "bos";
    rig.window->Security().typeAgain = [&](std::string& again) { return again = retyped, true; };
    rig.C<ui::RadioGroup>("PwdTypeGrp")->Item(0)->click();
    EXPECT_FALSE(rig.C<ui::RadioGroup>("PwdLevGrp")->isEnabled());
    box->setText(QStringLiteral("boss"));
    rig.Click("LockBtn");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Set the MASTER password, security level HIGH?");
    EXPECT_EQ(rig.LastLog().text, "The two passwords typed differ, nothing sent");
    EXPECT_FALSE(HasLine(rig, "Security operation complete"));
    retyped = "boss";
    rig.Click("LockBtn");
    EXPECT_TRUE(HasLine(rig, "Security operation complete"));
    for (const std::string& l : rig.Lines()) EXPECT_EQ(l.find("korvelin\""), std::string::npos) << l;
}

// "file: PATH" typed in the box: Unlock's DISABLE PASSWORD reads the same file.
TEST(SecurityWindow, TypedFileReferenceServesUnlockAndDisable) {
    WindowRig rig(VirtualDrive{"locked", 0});
    ASSERT_TRUE(rig.started);
    const std::filesystem::path file = rig.dir.path() / "keys" / "pw.bin";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string("korvelin") + std::string(24, '\0');
    rig.C<QLineEdit>("PwdEdit")->setText(QString::fromStdString("file: " + file.string()));
    rig.Click("UnlockBtn");
    EXPECT_TRUE(HasLine(rig, "PWD removing complete"));
    EXPECT_EQ(rig.C<QLineEdit>("PwdEdit")->text(), QStringLiteral("file: pw.bin"));
}

// The Erase button's question says which password the drive gets first and where it is kept.
TEST(SecurityWindow, EraseQuestionNamesThePasswordSetting) {
    WindowRig rig(VirtualDrive{"", 0});
    ASSERT_TRUE(rig.started);
    std::string asked;
    rig.window->Security().confirm = [&](const std::string& q) { return asked = q, false; };
    rig.Click("PwdEraseBtn");
    EXPECT_NE(asked.find("the setting \"Erase password\" of section [Security] in " +
                         rig.shell->paths.SettingsFile.string()),
              std::string::npos)
        << asked;
    EXPECT_NE(asked.find("leaves the drive locked with that password"), std::string::npos) << asked;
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

    // A size for this power cycle asks too, naming the size the box's text was taken as; No sends
    // nothing.
    std::vector<std::string> asked;
    bool yes = false;
    rig.window->Hpa().confirm = [&](const std::string& q) { return asked.push_back(q), yes; };
    rig.C<QCheckBox>("HPATpChk")->setChecked(true);
    rig.C<QLineEdit>("L1")->setText(QStringLiteral("100 Mb"));
    rig.Click("HpaBtn");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Set the maximum address until the drive is powered off?\nNew size: 204800 LBAs, 104.9 MB "
                        "(100.0 MiB) (100 Mb).\nLBA 204800..312581807 will be hidden (312377008 LBAs, 159.9 GB).");
    EXPECT_FALSE(HasLine(rig, "Set HPA Command, Max LBA=204800 (100 Mb), temporarily"));
    yes = true;
    rig.Click("HpaBtn");
    EXPECT_TRUE(HasLine(rig, "Set HPA Command, Max LBA=204800 (100 Mb), temporarily"));

    // A permanent size asks first; No sends nothing.
    rig.C<QCheckBox>("HPATpChk")->setChecked(false);
    yes = false;
    asked.clear();
    rig.Click("HpaBtn");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("Set the maximum address permanently?", 0), 0u) << asked[0];
    EXPECT_FALSE(HasLine(rig, "Set HPA Command, Max LBA=204800 (100 Mb), permanent"));
}

}  // namespace
}  // namespace kvl::test
