// security: the drive's security state, and Lock, Unlock, Disable and the erase as the window's
// buttons do them. The password never comes from the command line: from a password file (its
// first 32 bytes, as the window's "file: " reference) or typed on standard input, with the echo
// off on a terminal. A new password typed on a terminal is typed twice; every password is checked
// before anything is sent.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "ata/ata_bits.h"
#include "cli/commands.h"
#include "service/security.h"

namespace kvl::cli {

namespace {

const char kUsage[] =
    "Usage: korvelin-cli [access options] security [status]\n"
    "       korvelin-cli [access options] security lock|unlock|disable|erase --user|--master\n"
    "                    [--level high|max] [--password-file FILE] [--yes]\n"
    "\n"
    "Without an action prints the drive's security state.\n"
    "\n"
    "Actions:\n"
    "  lock      set the password of the chosen type (the user password at the chosen level)\n"
    "  unlock    unlock the drive and remove the password (with --master at the maximum level\n"
    "            this is the security erase)\n"
    "  disable   remove the password of a drive that is not locked\n"
    "  erase     with --master: the security erase with the master password (the drive must\n"
    "            be at the maximum level); without a type: the Erase button, which sets its\n"
    "            own master and user password first and takes them off if the erase fails\n"
    "\n"
    "Options:\n"
    "  --user | --master      the password type (user by default)\n"
    "  --level high|max       the user password's level (high by default)\n"
    "  --password-file FILE   the password: the first 32 bytes of FILE, a regular file of\n"
    "                         32 bytes to 1 MiB (otherwise one line typed on standard input,\n"
    "                         at most 32 Latin-1 characters; lock on a terminal asks twice)\n"
    "  --yes                  answer Yes to the warning (lock and erase need it)\n";

// The window's warnings: Yes only with --yes; the question is printed either way. A new password
// was typed twice before anything started: the second one is Lock's confirmation.
struct CliSecurityHost : SecurityHost {
    CliContext& c;
    bool yes;
    bool declined = false;  // a warning went unanswered: nothing was sent
    std::string again;
    CliSecurityHost(CliContext& cc, bool y) : c(cc), yes(y) {}
    ~CliSecurityHost() override { std::fill(again.begin(), again.end(), '\0'); }
    bool Confirm(const std::string& text) override {
        declined = !AnswerWarning(c, "security", yes, text);
        return !declined;
    }
    bool TypePasswordAgain(std::string& out) override {
        out = again;
        return true;
    }
};

// A line typed on standard input is read up to this many bytes (32 Latin-1 characters are at
// most 64 bytes of UTF-8, and a CR may end it): a stream without an end of line (/dev/zero,
// /dev/urandom) is refused, never read without end.
constexpr size_t kPasswordLineMax = 2 * kPasswordBytes + 1;
constexpr size_t kSkipMax = 4096;

// One line from standard input, at most kPasswordLineMax bytes; the echo is off while a terminal
// types it. An error text when no usable password came.
std::string ReadPassword(CliContext& c, const char* prompt, std::string& out) {
    const bool tty = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty) {
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // Prompted once the echo is off: a line typed on seeing the prompt is neither shown nor
        // flushed with the terminal's input.
        std::fprintf(c.err, "%s", prompt);
        std::fflush(c.err);
    }
    out.clear();
    bool any = false, tooLong = false;
    char ch = 0;
    while (std::cin.get(ch)) {
        any = true;
        if (ch == '\n') break;
        if (out.size() == kPasswordLineMax) {
            tooLong = true;
            break;
        }
        out.push_back(ch);
    }
    // The rest of a line too long is no command for the shell that reads on after this one
    // (within a bound: a stream without an end of line is left where it is).
    for (size_t n = 0; tooLong && n < kSkipMax && std::cin.get(ch) && ch != '\n'; ++n) {
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(c.err, "\n");
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (!any) return "no password on standard input";
    if (tooLong) return "the password on standard input is longer than 32 characters";
    for (const char b : out) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x20 || u == 0x7F) return "the password on standard input has a control character";
    }
    std::string bytes;
    const PasswordProblem problem = EncodePassword(out, bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (problem == PasswordProblem::TooLong) return "the password on standard input is longer than 32 bytes";
    if (problem != PasswordProblem::None) {
        return "the password on standard input has a character that is not one byte in Latin-1";
    }
    return {};
}

void PrintStatus(CliContext& c, const DrivePassport& p) {
    const auto yn = [](bool b) { return b ? "yes" : "no"; };
    std::fprintf(c.out,
                 "Security supported: %s\nEnabled: %s\nLocked: %s\nFrozen: %s\nAttempts expired: %s\n"
                 "Level: %s\nErase time: %s\n",
                 yn(p.SecuritySupported), yn(p.SecurityEnabled), yn(p.SecurityLocked), yn(p.SecurityFrozen),
                 yn(p.SecurityCountExpired), p.SecurityLevelMax ? "maximum" : "high",
                 p.EraseMinutes ? ("~" + std::to_string(p.EraseMinutes) + " min").c_str() : "unknown");
}

// Through pass-through the erase's request ends when the drive has erased, and the process
// cannot end before it: say so, wait, and tell how it ended.
int AwaitErase(CliContext& c) {
    std::fprintf(c.out, "security: the drive is erasing; korvelin-cli ends when the erase does\n");
    std::fflush(c.out);
    c.passThrough->WaitLongCommand();
    const uint8_t status = c.ata.io->In8(c.ata.ch.StatusPort);
    if (c.passThrough->CutOff() || (status & ata::kErr) != 0) {
        std::fprintf(c.err, "security: the erase ended with an error (status %02Xh)\n", status);
        return kExitFailure;
    }
    std::fprintf(c.out, "security: the erase has ended\n");
    return kExitOk;
}

}  // namespace

int RunSecurity(CliContext& c, const CommandArgs& args) {
    std::string action;
    bool yes = false, typeGiven = false, levelGiven = false;
    SecurityControls st;
    std::filesystem::path passwordFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "status" || a == "lock" || a == "unlock" || a == "disable" || a == "erase") {
            if (!action.empty()) {
                std::fprintf(c.err, "security: one action at a time\n");
                return kExitUsage;
            }
            action = a;
        } else if (a == "--user" || a == "--master") {
            st.Master = a == "--master";
            typeGiven = true;
        } else if (a == "--level" && hasValue && (args[i + 1] == "high" || args[i + 1] == "max")) {
            st.LevelMax = args[++i] == "max";
            levelGiven = true;
        } else if (a == "--password-file" && hasValue) {
            passwordFile = args[++i];
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "security: unknown option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    if (action.empty()) action = "status";
    const bool button = action == "erase" && !typeGiven;
    if ((action == "status" || button) && (levelGiven || !passwordFile.empty())) {
        std::fprintf(c.err, "security: %s takes no password and no level\n", action.c_str());
        return kExitUsage;
    }
    if (action == "erase" && typeGiven && !st.Master) {
        std::fprintf(c.err, "security: the erase takes the master password (--master)\n");
        return kExitUsage;
    }

    PassportOptions popt;
    PassportState pst;
    PassportContext pc{c.ata, pst, popt, nullptr, nullptr};
    CliSecurityHost host(c, yes);
    SecurityContext sc{pc, st, &host};

    if (action == "status") {
        if (!GetPassport(pc, false, true)) return kExitFailure;
        PrintStatus(c, pst.passport);
        return kExitOk;
    }
    if (!button) {
        if (!passwordFile.empty()) {
            // Checked here, before any command: the core reads it again when the block is built.
            std::array<uint8_t, kPasswordBytes> bytes{};
            std::string reason;
            const PasswordProblem problem = ReadPasswordFile(passwordFile, bytes, &reason);
            bytes.fill(0);
            if (problem != PasswordProblem::None) {
                std::fprintf(c.err, "security: %s; nothing sent\n", reason.c_str());
                return kExitUsage;
            }
            st.PwdEdit = std::string(kPasswordFilePrefix) + std::filesystem::absolute(passwordFile).string();
        } else {
            std::string why = ReadPassword(c, "Password: ", st.PwdEdit);
            // A new password typed on a terminal is typed again; piped, the text is what was meant.
            if (why.empty() && action == "lock" && ::isatty(STDIN_FILENO)) {
                why = ReadPassword(c, "Password again: ", host.again);
                if (why.empty() && host.again != st.PwdEdit) why = "the two passwords typed differ";
            } else {
                host.again = st.PwdEdit;
            }
            if (!why.empty()) {
                std::fill(st.PwdEdit.begin(), st.PwdEdit.end(), '\0');
                std::fprintf(c.err, "security: %s; nothing sent\n", why.c_str());
                return kExitUsage;
            }
        }
    }

    bool ok = false;
    if (action == "lock") ok = LockBtnClick(sc);
    else if (action == "unlock") ok = UnlockBtnClick(sc);
    else if (action == "disable") ok = DisableAction(sc);
    else if (button) ok = PwdEraseBtnClick(sc);
    else ok = SecurityEraseAction(sc);
    std::fill(st.PwdEdit.begin(), st.PwdEdit.end(), '\0');
    if (ok && action == "erase" && c.passThrough) return AwaitErase(c);
    return ok ? kExitOk : host.declined ? kExitUsage : kExitFailure;
}

}  // namespace kvl::cli
