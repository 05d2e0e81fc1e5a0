// korvelin-cli scan run as a user runs it, on a virtual drive with known defects.
#include <gtest/gtest.h>

#include "cli_run.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace kvl {
namespace {

using test::CliRun;
using test::Has;

CliRun Scan(const std::string& args) {
    const std::string cmd = std::string("'") + KVL_CLI_PATH + "' --sim=" + KVL_SOURCE_DIR +
                            "/tests/scan/scan_defects.json scan " + args + " 2>&1";
    return test::RunCommandLine(cmd);
}

int Occurrences(const CliRun& r, const std::string& text) {
    int n = 0;
    for (size_t p = r.out.find(text); p != std::string::npos; p = r.out.find(text, p + 1)) ++n;
    return n;
}

TEST(CliScan, CleanRangePrintsCountersAndTheMap) {
    const CliRun r = Scan("--end 16384 --block 128 --map");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Starting surface scan, LBA=0..16384, sequential access, timeout 10000ms")) << r.out;
    EXPECT_TRUE(Has(r, "***** Scan results: no warnings, no errors *****")) << r.out;
    EXPECT_TRUE(Has(r, "Errors: 0  Warnings: 0")) << r.out;
    // 128 blocks: four rows of 32 cells.
    EXPECT_EQ(Occurrences(r, "\n") - Occurrences(r, " : ") - 7, 4) << r.out;
}

TEST(CliScan, ErrorsGiveExitOneWithTheirLines) {
    const CliRun r = Scan("--start 19968 --end 61440 --log 600,big,err --map");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, "Block 19968 Error: UNCR")) << r.out;
    EXPECT_TRUE(Has(r, "Block 59904 Error: IDNF")) << r.out;
    EXPECT_TRUE(Has(r, "Errors: 3  Warnings: 0")) << r.out;
    EXPECT_TRUE(Has(r, "\nx1111111111111111111111111111111\n")) << r.out;
}

TEST(CliScan, WriteNeedsYes) {
    CliRun r = Scan("--op write --end 512");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(Has(r, "User data will be lost!\nSectors 0..511 will be overwritten.")) << r.out;
    EXPECT_FALSE(Has(r, "Starting")) << r.out;
    r = Scan("--op write --end 512 --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Starting ERASING, LBA=0..512")) << r.out;
}

TEST(CliScan, LoopTestStopsAfterItsPasses) {
    const CliRun r = Scan("--end 1024 --end-action loop --passes 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "timeout 10000ms. Try 1")) << r.out;
    EXPECT_TRUE(Has(r, "timeout 10000ms. Try 2")) << r.out;
    EXPECT_FALSE(Has(r, "Try 3")) << r.out;
    EXPECT_EQ(Occurrences(r, "***** Scan results"), 1) << r.out;
}

TEST(CliScan, BadOptionsAndRefusalsExitTwo) {
    const char* cases[] = {"--op erase", "--dir up", "--block 2x6", "--block 512", "--timeout 1", "--random-time 25:00",
                           "--log 50,slow", "--passes", "--defectoscope --action remap", "--long-write"};
    for (const char* args : cases) EXPECT_EQ(Scan(args).status, 2) << args;
}

TEST(CliScan, CtrlCIsBreakAllWithTheResultsLine) {
    const std::string cmd = std::string("'") + KVL_CLI_PATH + "' --sim=" + KVL_SOURCE_DIR +
                            "/tests/scan/scan_defects.json scan --start 100096 --end 199000 --dir rnd --random-time 23:59 > /tmp/kvl_scan_int.$$ 2>&1 & "
                            "p=$!; sleep 0.5; kill -INT $p; wait $p; s=$?; cat /tmp/kvl_scan_int.$$; rm -f /tmp/kvl_scan_int.$$; "
                            "echo status=$s";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    EXPECT_NE(out.find("Command interrupted by user!"), std::string::npos) << out;
    EXPECT_NE(out.find("***** Scan results: "), std::string::npos) << out;
    EXPECT_NE(out.find("status=130"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvl
