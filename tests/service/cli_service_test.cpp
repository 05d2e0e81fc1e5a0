// security and hpa from the command line, as a user runs them.
#include <gtest/gtest.h>

#include <fstream>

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

TEST(HpaCli, NativeSizeAndSet) {
    auto r = RunCommandLine(kCli + " --sim hpa 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Get native size...OK, 312581808 LBAs (152627 Mb)")) << r.out;
    EXPECT_TRUE(Has(r, "Native size: 312581808 LBAs, 160.0 GB (149.1 GiB)\n")) << r.out;

    r = RunCommandLine(kCli + " --sim hpa --set '100 Mb' --temp 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r, "Set HPA Command, Max LBA=204800 (100 Mb), temporarily")) << r.out;
    EXPECT_TRUE(Has(r, "Current size: 204800 LBAs, 104.9 MB (100.0 MiB)\n")) << r.out;

    r = RunCommandLine(kCli + " --sim hpa --set 1G 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(Has(r, "Set HPA Command"));

    r = RunCommandLine(kCli + " --sim hpa --set 0 --temp 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "Wrong HPA size \"0\", nothing sent"));
}

}  // namespace
}  // namespace kvl
