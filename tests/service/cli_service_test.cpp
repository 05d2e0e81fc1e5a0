// security and hpa from the command line, as a user runs them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "cli_run.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

using test::Has;
using test::RunCommandLine;

const std::string kCli = KVL_CLI_PATH;

TEST(SecurityCli, UnlockFromStandardInputNeverShowsThePassword) {
    auto r = RunCommandLine("echo wrongpass | " + kCli + " --sim=locked security unlock 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Send password: \"*********\". Type: USER, level: HIGH")) << r.out;
    EXPECT_TRUE(Has(r, "Error after DISPWD"));
    EXPECT_FALSE(Has(r, "wrongpass"));

    r = RunCommandLine("echo korvelin | " + kCli + " --sim=locked security unlock 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "PWD removing complete"));
    EXPECT_FALSE(Has(r, "korvelin\n"));
}

TEST(SecurityCli, LockNeedsYesAndTakesAPasswordFile) {
    const auto dir = test::ScratchDir("security_cli");
    std::ofstream(dir / "key.bin", std::ios::binary) << std::string(32, 'k');
    auto r = RunCommandLine(kCli + " --sim security lock --password-file " + (dir / "key.bin").string() + " 2>&1");
    EXPECT_EQ(r.status, 2);  // the warning went unanswered: nothing was sent
    EXPECT_TRUE(Has(r, "Set the USER password, security level HIGH?")) << r.out;
    EXPECT_TRUE(Has(r, "add --yes"));

    r = RunCommandLine("printf 'security lock --level max --password-file " + (dir / "key.bin").string() +
                       " --yes\\nsecurity\\n' | " + kCli + " --sim shell 2>&1");
    EXPECT_TRUE(Has(r, "Security operation complete")) << r.out;
    EXPECT_TRUE(Has(r, "Enabled: yes"));
    EXPECT_TRUE(Has(r, "Level: maximum"));
    EXPECT_FALSE(Has(r, "kkkk"));
}

// A password file is a regular file of 32 bytes to 1 MiB, checked before any command; the
// message names the file. (Under `timeout`: a FIFO or /dev/zero used to hang the read.)
TEST(SecurityCli, PasswordFilesAreCheckedBeforeAnythingIsSent) {
    const auto dir = test::ScratchDir("security_cli_files");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "short.bin", std::ios::binary) << std::string(10, 'k');
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/urandom", "'/dev/urandom': not a regular file"},
        {"/dev/zero", "'/dev/zero': not a regular file"},
        {(dir / "fifo").string(), "fifo': not a regular file"},
        {(dir / "short.bin").string(), "short.bin': 10 bytes, shorter than a password of 32"},
        {(dir / "none.bin").string(), "none.bin': no such file"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        for (const char* action : {"lock --yes", "unlock"}) {
            const auto r = RunCommandLine("timeout 20 " + kCli + " --sim=locked security " + action +
                                          " --password-file " + file + " 2>&1");
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_TRUE(Has(r, "security: ")) << r.out;
            EXPECT_TRUE(Has(r, message + "; nothing sent")) << r.out;
            EXPECT_FALSE(Has(r, "Send password")) << r.out;
        }
    }
}

// A password on standard input is one bounded line a user could type.
TEST(SecurityCli, PasswordOnStandardInputIsOneBoundedLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"< /dev/zero", "the password on standard input is longer than 32 characters"},
        {"< /dev/null", "no password on standard input"},
        {"<<< " + std::string(33, 'x'), "the password on standard input is longer than 32 bytes"},
        {"<<< $'ab\001c'", "the password on standard input has a control character"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        const auto r = RunCommandLine("bash -c \"timeout 20 " + kCli + " --sim=locked security unlock " + input +
                                      "\" 2>&1");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r, "security: " + message)) << r.out;
        EXPECT_FALSE(Has(r, "Unlocking HDD")) << r.out;
    }
    // In the shell the rest of a line too long is not run as a command.
    const auto r = RunCommandLine("printf 'security unlock\\n" + std::string(100, 'x') + " regs\\nregs\\n' | " + kCli +
                                  " --sim=locked shell 2>&1");
    EXPECT_TRUE(Has(r, "longer than 32 characters")) << r.out;
    EXPECT_FALSE(Has(r, "unknown command")) << r.out;
    EXPECT_TRUE(Has(r, "> regs\n")) << r.out;
}

// Unlock reads its file twice (UNLOCK, DISABLE PASSWORD): the second time from the same folder,
// not from a file of the same name where the program runs.
TEST(SecurityCli, UnlockReadsTheSameFileTwice) {
    const auto dir = test::ScratchDir("security_cli_unlock");
    std::filesystem::create_directories(dir / "keys");
    std::ofstream(dir / "keys" / "pw.bin", std::ios::binary) << std::string("korvelin") + std::string(24, '\0');
    std::ofstream(dir / "pw.bin", std::ios::binary) << std::string(32, 'x');  // a decoy
    const auto r = RunCommandLine("cd " + dir.string() + " && " + kCli + " --sim=locked security unlock --password-file " +
                                  (dir / "keys" / "pw.bin").string() + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "PWD removing complete")) << r.out;
    EXPECT_FALSE(Has(r, "Error after DISPWD")) << r.out;
}

// The Erase button's warning says that the drive gets a password first, and which.
TEST(SecurityCli, EraseButtonWarningNamesItsPassword) {
    const auto r = RunCommandLine(kCli + " --sim security erase 2>&1");
    EXPECT_TRUE(Has(r, "passwords are set to the Erase button's password: the program's built-in word \"kvle\"."))
        << r.out;
    EXPECT_TRUE(Has(r, "An erase cut short (power lost, the drive reset) leaves the drive locked with that password."));
    EXPECT_FALSE(Has(r, "Send password"));
}

// Runs `command` with a terminal as its standard input, output and error; each time it prompts
// for a password the next answer is typed.
test::CliRun RunOnTerminal(const std::string& command, const std::vector<std::string>& answers) {
    test::CliRun r;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    size_t typed = 0;
    const auto prompts = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = r.out.find("Password", at)) != std::string::npos; ++at) {
            if (r.out.compare(at, 10, "Password: ") == 0 || r.out.compare(at, 16, "Password again: ") == 0) ++n;
        }
        return n;
    };
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        r.out.append(buf, static_cast<size_t>(n));
        while (typed < answers.size() && prompts() > typed) {
            const std::string line = answers[typed++] + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
        }
    }
    ::close(master);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// On a terminal a new password is typed twice; when the two differ nothing is sent.
TEST(SecurityCli, LockOnATerminalAsksTwice) {
    auto r = RunOnTerminal(kCli + " --sim security lock --yes", {"korvelin", "korvelim"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(Has(r, "Password again: ")) << r.out;
    EXPECT_TRUE(Has(r, "security: the two passwords typed differ; nothing sent")) << r.out;
    EXPECT_FALSE(Has(r, "Send password")) << r.out;
    EXPECT_FALSE(Has(r, "korveli")) << r.out;  // the echo was off

    r = RunOnTerminal(kCli + " --sim security lock --yes", {"korvelin", "korvelin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Security operation complete")) << r.out;
}

TEST(HpaCli, NativeSizeAndSet) {
    auto r = RunCommandLine(kCli + " --sim hpa 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Get native size...OK, 312581808 LBAs (152627 Mb)")) << r.out;
    EXPECT_TRUE(Has(r, "Native size: 312581808 LBAs, 160.0 GB (149.1 GiB)\n")) << r.out;

    r = RunCommandLine(kCli + " --sim hpa --set 100Mb --temp 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Set HPA Command, Max LBA=204800 (100 Mb), temporarily")) << r.out;
    EXPECT_TRUE(Has(r, "Current size: 204800 LBAs, 104.9 MB (100.0 MiB)\n")) << r.out;

    r = RunCommandLine(kCli + " --sim hpa --set 1G 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(Has(r, "Set HPA Command"));

}

// A slip the window's box would read as another size ("-1" as 1 sector, "1.5G" as 15G) is refused
// before anything is sent, as is a size the drive cannot have.
TEST(HpaCli, SizeTyposAreRefusedBeforeAnythingIsSent) {
    const struct {
        const char* size;
        const char* message;
    } cases[] = {
        {"-1", "hpa: --set takes a number or a size such as 100M, 204G or 17%, not '-1'"},
        {"1.5G", "not '1.5G'"},
        {"abc1", "not 'abc1'"},
        {"'100 Mb'", "not '100 Mb'"},
        {"''", "not ''"},
        {"0", "hpa: --set 0 gives no sector; nothing sent"},
        {"312581809", "hpa: 312581809 sectors is more than the drive's native size, 312581808 LBAs; nothing sent"},
        {"200%", "hpa: 625000000 sectors is more than the drive's native size"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        const auto r = RunCommandLine(kCli + " --sim hpa --set " + k.size + " --temp --yes 2>&1");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r, k.message)) << r.out;
        EXPECT_FALSE(Has(r, "Set HPA Command")) << r.out;
    }
}

}  // namespace
}  // namespace kvl
