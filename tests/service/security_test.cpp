// Security on the virtual drive: the password block, Lock, Unlock, the erase and the Erase
// button, with the drive's own security state as the judge.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "ata/pass_through_port_space.h"
#include "scratch_dir.h"
#include "service/security.h"
#include "shell/settings.h"
#include "service_rig.h"
#include "support/sat_over_ports.h"

namespace kvl {
namespace {

std::array<uint8_t, 32> Password(const std::string& text) {
    std::array<uint8_t, 32> p{};
    std::memcpy(p.data(), text.data(), std::min<size_t>(text.size(), 32));
    return p;
}

struct Host : SecurityHost {
    bool answer = true;
    std::vector<std::string> questions;
    // What is typed when a new password is asked for again; nullopt: the box's text again.
    const SecurityControls* st = nullptr;
    std::optional<std::string> retyped;
    bool cancelRetype = false;
    int retypes = 0;
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    bool TypePasswordAgain(std::string& again) override {
        ++retypes;
        again = retyped ? *retyped : st->PwdEdit;
        return !cancelRetype;
    }
};

struct SecurityRig : test::ServiceRig {
    SecurityControls st;
    Host host;
    SecurityContext c{pc, st, &host};
    explicit SecurityRig(const std::string& profile = "default") : ServiceRig(profile) { host.st = &st; }
    const uint8_t* Block() const { return reinterpret_cast<const uint8_t*>(ata.ch.SectorBuf); }
    bool SectorBufZero() const {
        for (uint16_t w : ata.ch.SectorBuf) if (w != 0) return false;
        return true;
    }
};

// The block as the drive reads it: the control word, the password bytes, zeros after word 16.
TEST(PasswordBlock, TypedTextTypeAndLevel) {
    struct Case {
        const char* name;
        std::string text;
        bool master, levelMax;
        uint16_t word0;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {"user high", "secret", false, false, 0x0000, {'s', 'e', 'c', 'r', 'e', 't'},
         "Send password: \"******\". Type: USER, level: HIGH"},
        {"user max", "ab", false, true, 0x0100, {'a', 'b'}, "Send password: \"**\". Type: USER, level: MAXIMUM"},
        // The level group is disabled for the master password but its value still counts.
        {"master keeps level", "m", true, true, 0x0101, {'m'}, "Send password: \"*\". Type: MASTER"},
        {"empty", "", false, false, 0x0000, {}, "Send password: \"\". Type: USER, level: HIGH"},
        {"latin-1", "caf\xC3\xA9", false, false, 0x0000, {'c', 'a', 'f', 0xE9},
         "Send password: \"****\". Type: USER, level: HIGH"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SecurityRig r;
        std::fill(std::begin(r.ata.ch.SectorBuf), std::end(r.ata.ch.SectorBuf), 0xFFFF);
        r.st.PwdEdit = k.text;
        r.st.Master = k.master;
        r.st.LevelMax = k.levelMax;
        ASSERT_TRUE(BuildPasswordBlock(r.c));
        EXPECT_EQ(r.ata.ch.SectorBuf[0], k.word0);
        for (size_t i = 0; i < 510; ++i) {
            const uint8_t want = i < k.bytes.size() ? k.bytes[i] : 0;
            ASSERT_EQ(r.Block()[2 + i], want) << "byte " << 2 + i;
        }
        EXPECT_EQ(r.log.LastText(), k.line);
    }
}

// Nothing the drive could be given but the user could not type again, nothing past word 16.
TEST(PasswordBlock, RefusesLongTextAndCharactersOutsideLatin1) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string(33, 'x'), "Password is longer than 32 bytes!"},
        {"\xE2\x82\xAC" "uro", "Password has a character that is not one byte in Latin-1!"},
        {"bad\xFF", "Password has a character that is not one byte in Latin-1!"},
    };
    for (const auto& [text, line] : cases) {
        SecurityRig r;
        r.st.PwdEdit = text;
        EXPECT_FALSE(BuildPasswordBlock(r.c)) << line;
        EXPECT_EQ(r.log.LastText(), line);
        for (size_t w = 17; w < 256; ++w) ASSERT_EQ(r.ata.ch.SectorBuf[w], 0) << w;
    }
    SecurityRig r;
    r.st.PwdEdit = std::string(32, 'x');
    EXPECT_TRUE(BuildPasswordBlock(r.c));
}

TEST(PasswordBlock, FileReference) {
    const auto dir = test::ScratchDir("security_file");
    std::string bytes(40, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA0 + i);
    std::ofstream(dir / "key.bin", std::ios::binary) << bytes;
    std::ofstream(dir / "short.bin", std::ios::binary) << std::string(31, 'k');

    SecurityRig r;
    r.st.PwdEdit = "file: " + (dir / "key.bin").string();
    ASSERT_TRUE(BuildPasswordBlock(r.c));
    EXPECT_EQ(0, std::memcmp(r.Block() + 2, bytes.data(), 32));
    EXPECT_EQ(r.ata.ch.SectorBuf[17], 0);
    EXPECT_EQ(r.st.PwdEdit, "file: key.bin");  // the name without its folder
    EXPECT_EQ(r.log.LastText(), "Send password from file: " + (dir / "key.bin").string() + ". Type: USER, level: HIGH");

    // The box names the file; the folder it was read from finds it again.
    EXPECT_EQ(r.st.PasswordFolder, dir);
    EXPECT_TRUE(BuildPasswordBlock(r.c));
    EXPECT_EQ(r.log.LastText(), "Send password from file: " + (dir / "key.bin").string() + ". Type: USER, level: HIGH");
    r.st.PwdEdit = "file: short.bin";
    EXPECT_FALSE(BuildPasswordBlock(r.c));
    EXPECT_TRUE(r.Logged("File has incorrect length!"));
    EXPECT_EQ(r.log.LastText(), "'" + (dir / "short.bin").string() + "': 31 bytes, shorter than a password of 32");
    r.st.PwdEdit = "file: missing.bin";
    EXPECT_FALSE(BuildPasswordBlock(r.c));
    EXPECT_TRUE(r.Logged("File error!"));
    EXPECT_EQ(r.log.LastText(), "'" + (dir / "missing.bin").string() + "': no such file");

    EXPECT_TRUE(ChoosePasswordFile(r.c, dir / "key.bin"));
    EXPECT_EQ(r.log.LastText(), "Open file: " + (dir / "key.bin").string());
    EXPECT_FALSE(ChoosePasswordFile(r.c, dir / "short.bin"));
    EXPECT_TRUE(r.Logged("File has incorrect length!"));
}

// Only a regular file of 32 bytes to 1 MiB is a password file: a FIFO or /dev/zero would hang the
// read, /dev/urandom would set a password nobody knows. Nothing is sent for any of them.
TEST(PasswordBlock, OnlyRegularFilesOfAPasswordsLength) {
    const auto dir = test::ScratchDir("security_files");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "big.bin", std::ios::binary) << std::string(kPasswordFileMax + 1, 'k');
    const struct {
        std::filesystem::path path;
        const char* partLine;
        std::string reason;
    } cases[] = {
        {"/dev/urandom", "File error!", "not a regular file"},
        {"/dev/zero", "File error!", "not a regular file"},
        {dir / "fifo", "File error!", "not a regular file"},
        {dir, "File error!", "a folder, not a file"},
        {dir / "big.bin", "File has incorrect length!", "larger than 1048576 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path.string());
        SecurityRig r("locked");
        r.st.PwdEdit = "file: " + k.path.string();
        EXPECT_FALSE(UnlockBtnClick(r.c));
        EXPECT_TRUE(r.Logged(k.partLine)) << r.LogText();
        EXPECT_TRUE(r.Logged("'" + k.path.string() + "': " + k.reason)) << r.LogText();
        EXPECT_FALSE(r.AnyRowContains("Send password"));
        EXPECT_TRUE(r.Drive().sec.locked);
        EXPECT_EQ(r.Drive().sec.attemptsLeft, 5);  // no block reached the drive
    }
}

// Unlock sends the file's password twice (UNLOCK, then DISABLE PASSWORD): both read the same file,
// not one of the same name in the current folder.
TEST(PasswordBlock, UnlockReadsTheSameFileForDisable) {
    const auto dir = test::ScratchDir("security_unlock_file");
    std::ofstream(dir / "pw.bin", std::ios::binary) << std::string("korvelin") + std::string(24, '\0');
    SecurityRig r("locked");
    r.st.PwdEdit = "file: " + (dir / "pw.bin").string();
    ASSERT_TRUE(UnlockBtnClick(r.c)) << r.LogText();
    const std::string sent = "Send password from file: " + (dir / "pw.bin").string() + ". Type: USER, level: HIGH";
    const auto rows = r.log.Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const LogRow& row) { return row.text == sent; }), 2)
        << r.LogText();
    EXPECT_TRUE(r.Logged("PWD removing complete"));
    EXPECT_FALSE(r.Drive().sec.enabled);
}

TEST(Security, LockAsksThenSetsThePasswordAndUnlockRemovesIt) {
    SecurityRig r;
    r.st.PwdEdit = "korvelin";
    r.host.answer = false;
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_EQ(r.CommandsSent(0xF1), 0u);
    ASSERT_EQ(r.host.questions.size(), 1u);
    EXPECT_EQ(r.host.questions[0], "Set the USER password, security level HIGH?");

    r.host.answer = true;
    ASSERT_TRUE(LockBtnClick(r.c));
    EXPECT_TRUE(r.Logged("Security operation complete"));
    EXPECT_TRUE(r.Drive().sec.enabled);
    EXPECT_EQ(r.Drive().sec.user, Password("korvelin"));
    EXPECT_TRUE(r.pst.passport.SecurityEnabled);
    EXPECT_TRUE(r.SectorBufZero());  // a later remap must not write the password block

    r.PowerCycle();
    ASSERT_TRUE(UnlockBtnClick(r.c)) << r.LogText();
    EXPECT_TRUE(r.Logged("Unlock complete"));
    EXPECT_TRUE(r.Logged("PWD removing complete"));
    EXPECT_FALSE(r.Drive().sec.enabled);
    EXPECT_FALSE(r.Drive().sec.locked);
    EXPECT_TRUE(r.SectorBufZero());
    EXPECT_FALSE(r.AnyRowContains("korvelin"));
}

// A new typed password is typed again; a slip or a cancel sends nothing. A file needs no second
// typing.
TEST(Security, LockSendsNothingUnlessThePasswordIsTypedAgain) {
    SecurityRig r;
    r.st.PwdEdit = "korvelin";
    r.host.retyped = "korvelim";
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_EQ(r.log.LastText(), "The two passwords typed differ, nothing sent");
    r.host.retyped.reset();
    r.host.cancelRetype = true;
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_EQ(r.log.LastText(), "Password not typed again, nothing sent");
    EXPECT_EQ(r.CommandsSent(0xF1), 0u);
    EXPECT_FALSE(r.Drive().sec.enabled);

    const auto dir = test::ScratchDir("security_lock_file");
    std::ofstream(dir / "key.bin", std::ios::binary) << std::string(32, 'k');
    r.st.PwdEdit = "file: " + (dir / "key.bin").string();
    const int retypes = r.host.retypes;
    EXPECT_TRUE(LockBtnClick(r.c));
    EXPECT_EQ(r.host.retypes, retypes);
    EXPECT_TRUE(r.Drive().sec.enabled);
}

TEST(Security, RefusedLockOnAFrozenDrive) {
    SecurityRig r;
    r.Drive().sec.frozen = true;
    r.st.PwdEdit = "x";
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_TRUE(r.LoggedWithKind("Pwd error: drive FROZEN!", kLogError));
    EXPECT_FALSE(r.Drive().sec.enabled);
}

// A block that cannot be built after SET PASSWORD went out: the drive is reset, nothing is set.
TEST(Security, PasswordNotSentResetsTheDrive) {
    SecurityRig r;
    r.st.PwdEdit = std::string(40, 'p');
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_EQ(r.log.LastText(), "Password not send!");
    EXPECT_FALSE(r.Drive().sec.enabled);
    ASSERT_FALSE(r.Drive().sent.empty());
    const auto& sent = r.Drive().sent;
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const SentCommand& c) { return c.reset; }));
}

// The locked profile: four wrong passwords, the right one; then five wrong and the counter
// expires, so even the right one is refused until the drive is powered off.
TEST(Security, LockedProfileAttemptsAndExpiredCounter) {
    SecurityRig r("locked");
    r.st.PwdEdit = "wrong";
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(UnlockBtnClick(r.c));
    EXPECT_TRUE(r.LoggedWithKind("Error after DISPWD", kLogError));
    r.st.PwdEdit = "korvelin";
    ASSERT_TRUE(UnlockBtnClick(r.c));
    EXPECT_FALSE(r.Drive().sec.enabled);

    SecurityRig e("locked");
    e.st.PwdEdit = "wrong";
    for (int i = 0; i < 5; ++i) UnlockBtnClick(e.c);
    e.st.PwdEdit = "korvelin";
    EXPECT_FALSE(UnlockBtnClick(e.c));
    EXPECT_TRUE(e.Logged("Error after DISPWD: attempts EXPIRED"));
    EXPECT_TRUE(e.Drive().sec.locked);

    // The master password unlocks at the high level.
    SecurityRig m("locked");
    m.st.PwdEdit = "master";
    m.st.Master = true;
    EXPECT_TRUE(UnlockBtnClick(m.c));
    EXPECT_FALSE(m.Drive().sec.locked);
}

// Beside the refusal, what the drive tells of its tries: IDENTIFY's attempt counter expired bit.
TEST(Security, WrongUnlockSaysWhetherTriesAreLeft) {
    SecurityRig r("locked");
    r.st.PwdEdit = "wrong";
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const size_t from = r.log.Rows().size();
        EXPECT_FALSE(UnlockBtnClick(r.c));
        const auto rows = r.log.Rows();
        ASSERT_GT(rows.size(), from);
        EXPECT_TRUE(std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end(),
                                [](const LogRow& row) { return row.text == "Error after DISPWD"; }));
        EXPECT_EQ(rows.back().text, i < 5 ? "Tries left: some (the drive tells only when none are left)"
                                          : "Tries left: none until the drive is powered off and on again");
        EXPECT_EQ(rows.back().kind, kLogError);
    }
    r.PowerCycle();
    r.st.PwdEdit = "korvelin";
    EXPECT_TRUE(UnlockBtnClick(r.c));  // a power cycle gives the tries back
}

TEST(Security, EraseButtonErasesWithTheSettingsPassword) {
    EXPECT_EQ(Settings{}.ErasePassword, kDefaultErasePassword);
    SecurityRig r;
    r.st.PwdEdit = "typed";
    r.st.ErasePassword = "abcd";
    r.host.answer = false;
    EXPECT_FALSE(PwdEraseBtnClick(r.c));
    EXPECT_EQ(r.CommandsSent(0xF1), 0u);

    r.host.answer = true;
    ASSERT_TRUE(PwdEraseBtnClick(r.c));
    // The question says the drive gets a password first, where it is kept and what a cut-short
    // erase leaves.
    EXPECT_EQ(r.host.questions.back(),
              "Security erase! User data will be lost!\nFirst the drive's master and user passwords are set to the "
              "Erase button's password: the program's built-in word \"kvle\".\nAn erase cut short (power lost, "
              "the drive reset) leaves the drive locked with that password.");
    EXPECT_EQ(r.Drive().sec.master, Password("abcd"));
    EXPECT_TRUE(r.AnyRowContains("Starting security ERASE, ~"));
    EXPECT_FALSE(r.AnyRowContains("abcd"));
    // The box, type and level are back as the user left them.
    EXPECT_EQ(r.st.PwdEdit, "typed");
    EXPECT_FALSE(r.st.Master);
    EXPECT_FALSE(r.st.LevelMax);
    EXPECT_TRUE(r.SectorBufZero());
}

// An erase that does not start must not leave the drive locked with a password nobody typed.
TEST(Security, EraseButtonRemovesThePasswordWhenTheEraseDoesNotStart) {
    SecurityRig r;
    r.Drive().faults.push_back({CommandFault::Kind::Abort, 0xF4});
    ASSERT_FALSE(PwdEraseBtnClick(r.c));
    EXPECT_TRUE(r.AnyRowContains("Error after DISPWD,"));
    EXPECT_TRUE(r.Logged("Security erase did not start; the password was removed"));
    EXPECT_FALSE(r.Drive().sec.enabled);
    r.PowerCycle();
    EXPECT_FALSE(r.Drive().sec.locked);
}

// The first Lock that fails ends the sequence: no user password, no erase.
TEST(Security, EraseButtonStopsAtTheFirstFailedLock) {
    SecurityRig r;
    r.Drive().faults.push_back({CommandFault::Kind::Abort, 0xF1});
    EXPECT_FALSE(PwdEraseBtnClick(r.c));
    EXPECT_EQ(r.CommandsSent(0xF1), 1u);
    EXPECT_EQ(r.CommandsSent(0xF3), 0u);
    EXPECT_FALSE(r.Drive().sec.enabled);
}

TEST(Security, UnlockAtMaximumLevelWithMasterOffersTheErase) {
    SecurityRig r;
    r.st.PwdEdit = "mpw";
    r.st.Master = true;
    ASSERT_TRUE(LockAction(r.c));
    r.st.PwdEdit = "upw";
    r.st.Master = false;
    r.st.LevelMax = true;
    ASSERT_TRUE(LockAction(r.c));

    r.st.PwdEdit = "mpw";
    r.st.Master = true;
    r.host.answer = false;
    EXPECT_FALSE(UnlockBtnClick(r.c));
    EXPECT_EQ(r.host.questions.back(), "Security level = MAXIMUM\nNeed security erase. User data will be lost!");
    EXPECT_EQ(r.CommandsSent(0xF2), 0u);
    r.host.answer = true;
    EXPECT_TRUE(UnlockBtnClick(r.c));
    EXPECT_EQ(r.log.LastText(), "Starting security ERASE, ~56 min.");
}

TEST(Security, EraseNeedsMasterAndMaximumLevel) {
    SecurityRig r;
    EXPECT_EQ(SecurityErase(r.c), EraseOutcome::Refused);
    EXPECT_EQ(r.log.LastText(), "Need MASTER password!");
    r.st.Master = true;
    EXPECT_EQ(SecurityErase(r.c), EraseOutcome::Refused);
    EXPECT_EQ(r.log.LastText(), "Need MAX security level of HDD!");
    EXPECT_EQ(r.CommandsSent(0xF3), 0u);
    EXPECT_EQ(EraseTimeText(0), ", unknown time");
}

// The virtual drive behind the pass-through channel. The erase's request is held until the test
// lets it go (the drive busy with the erase), or passed on at once.
struct PassThroughSecurityRig : SecurityRig {
    struct HeldErase : ScsiTransport {
        explicit HeldErase(ScsiTransport& inner) : inner(inner) {}
        ScsiTransport& inner;
        bool hold = true;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        uint32_t eraseTimeoutMs = 0;
        ScsiReply Execute(const ScsiRequest& rq) override {
            if (rq.cdbLength != 16 || rq.cdb[14] != 0xF4 || !hold) return inner.Execute(rq);
            eraseTimeoutMs = rq.timeoutMs;
            released.wait();
            return {};  // GOOD: the erase is done
        }
    };
    test::SatOverPorts sat{*vm, clock};
    HeldErase held{sat};
    PassThroughPortSpace channel;
    explicit PassThroughSecurityRig(uint32_t quickAnswerMs)
        : channel(held, clock, Setup(quickAnswerMs), &log, &ata.brk) {
        test::WireAta(ata, channel, clock, &log);
        ata.ch.StatusPort = ata.ch.CtrlPort;
        ClearBreakRequest(ata);
    }
    ~PassThroughSecurityRig() { Release(); }
    static PassThroughPortSpace::Setup Setup(uint32_t quickAnswerMs) {
        PassThroughPortSpace::Setup s{"/dev/sdz"};
        s.quickAnswerMs = quickAnswerMs;
        return s;
    }
    void Release() {
        if (!holding) return;
        holding = false;
        held.release.set_value();
        channel.WaitLongCommand();
    }
    bool holding = true;
};

// The erase's request outlasts any other: it goes out with a time-out from the drive's own
// estimate, and while the drive erases the channel reads busy, as a drive on ports does.
TEST(Security, EraseThroughPassThroughRunsWhileTheDriveIsBusy) {
    PassThroughSecurityRig r(0);
    r.st.PwdEdit = "mpw";
    r.st.Master = true;
    ASSERT_TRUE(LockAction(r.c));
    r.st.Master = false;
    r.st.LevelMax = true;
    r.st.PwdEdit = "upw";
    ASSERT_TRUE(LockAction(r.c));
    r.st.PwdEdit = "mpw";
    r.st.Master = true;
    ASSERT_TRUE(SecurityEraseAction(r.c));
    EXPECT_EQ(r.log.LastText(), "Starting security ERASE, ~56 min.");
    EXPECT_EQ(r.channel.LongCommandTimeoutMs(), (2 * 56 + 30) * 60000u);
    EXPECT_TRUE(r.channel.LongCommandRunning());
    EXPECT_EQ(r.channel.In8(0x376), 0x80);
    EXPECT_EQ(r.channel.In8(0x171), 0x80);  // every register shows Status
    EXPECT_FALSE(NonDataCommand(r.ata, AtaCommand::Lba28(0x40, 1, 0)).Ok());  // the drive is busy

    r.Release();
    EXPECT_EQ(r.held.eraseTimeoutMs, (2 * 56 + 30) * 60000u);
    EXPECT_FALSE(r.channel.LongCommandRunning());
    EXPECT_EQ(r.channel.In8(0x376), 0x50);
    EXPECT_TRUE(NonDataCommand(r.ata, AtaCommand::Lba28(0x40, 1, 0)).Ok());
}

// A password the drive refuses comes back at once: the erase has not started, and the Erase
// button takes its passwords off again, as on ports.
TEST(Security, EraseButtonThroughPassThroughRemovesThePasswordWhenRefused) {
    PassThroughSecurityRig r(60000);
    r.held.hold = false;
    r.Drive().faults.push_back({CommandFault::Kind::Abort, 0xF4});
    ASSERT_FALSE(PwdEraseBtnClick(r.c));
    EXPECT_TRUE(r.AnyRowContains("Error after DISPWD,"));
    EXPECT_TRUE(r.Logged("Security erase did not start; the password was removed"));
    EXPECT_FALSE(r.Drive().sec.enabled);
}

TEST(Security, WriteRefusalSendsNothing) {
    SecurityRig r;
    r.ata.writeRefusal = "disk in use";
    r.st.PwdEdit = "x";
    EXPECT_FALSE(LockBtnClick(r.c));
    EXPECT_FALSE(UnlockBtnClick(r.c));
    EXPECT_FALSE(PwdEraseBtnClick(r.c));
    EXPECT_TRUE(r.LoggedWithKind("disk in use", kLogError));
    EXPECT_EQ(r.CommandsSent(0xF1) + r.CommandsSent(0xF2), 0u);
}

}  // namespace
}  // namespace kvl
