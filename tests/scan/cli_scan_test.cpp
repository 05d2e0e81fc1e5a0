// korvelin-cli scan run as a user runs it, on a virtual drive with known defects.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "scratch_dir.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    const CliRun r = Scan("--end 16384 --block 128 --map=full");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Starting surface scan, LBA=0..16384, sequential access, timeout 10000ms")) << r.out;
    EXPECT_TRUE(Has(r, "***** Scan results: no warnings, no errors *****")) << r.out;
    EXPECT_TRUE(Has(r, "Errors: 0  Warnings: 0")) << r.out;
    EXPECT_TRUE(Has(r, "Sectors done: 16384 (8.4 MB)\n")) << r.out;
    EXPECT_TRUE(Has(r, "Elapsed: 00:00:")) << r.out;
    // 128 blocks: four rows of 32 cells.
    EXPECT_EQ(Occurrences(r, "\n") - Occurrences(r, " : ") - 9, 4) << r.out;
}

TEST(CliScan, ErrorsGiveExitOneWithTheirLines) {
    const CliRun r = Scan("--start 19968 --end 61440 --log 600,big,err --map=full");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r, "Block 19968 Error: UNCR")) << r.out;
    EXPECT_TRUE(Has(r, "Block 59904 Error: IDNF")) << r.out;
    EXPECT_TRUE(Has(r, "Errors: 3  Warnings: 0")) << r.out;
    EXPECT_TRUE(Has(r, "\nx1111111111111111111111111111111\n")) << r.out;
}

// The failing drive's first unreadable sectors (1000000..1000007) and the next ones (12345678..),
// scanned in 128-sector blocks: more than 1024 blocks, so the summary map covers several a cell.
TEST(CliScan, SummaryMapJsonAndPicturesShowTheErrorsAtTheirLbas) {
    const auto dir = test::ScratchDir("kvl_cli_pictures");
    const std::string json = (dir / "r.json").string(), png = (dir / "m.png").string(), graph = (dir / "g.png").string();
    const CliRun r = test::RunCommandLine(std::string("'") + KVL_CLI_PATH + "' --sim=failing scan --start 0 --end 12582912" +
                                          " --block 128 --map --no-progress --json " + json + " --png " + png +
                                          " --graph-png " + graph + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    // 98304 blocks: 64 cells a row, 48 blocks a cell, 32 rows led by their LBAs.
    const size_t legend = r.out.find("Map: 98304 blocks of 128 sectors, a cell the worst of 48 blocks");
    ASSERT_NE(legend, std::string::npos) << r.out;
    std::vector<std::string> rows;
    std::istringstream lines(r.out.substr(0, legend));
    for (std::string l; std::getline(lines, l);)
        if (l.size() == 9 + 64 && l[8] == ' ') rows.push_back(l);
    ASSERT_EQ(rows.size(), 32u) << r.out;
    EXPECT_EQ(rows[0].substr(0, 9), "       0 ");
    EXPECT_EQ(rows[1].substr(0, 9), "  393216 ");  // 64 x 48 blocks of 128 sectors
    // Sector 1000000 lies in block 7812, cell 162: row 2, column 34; 12345678 in cell 2009: row 31, column 25.
    std::string letters;
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t col = 0; col < 64; ++col)
            if (rows[row][9 + col] == 'x') letters += std::to_string(row) + ":" + std::to_string(col) + " ";
    EXPECT_EQ(letters, "2:34 31:25 ");

    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* field : {R"("lba": 999936)", R"("lba": 12345600)", R"("letter": "x")", R"("errors_count": 2)",
                              R"("model": "KVL FAILING 80GB")", R"("blocks_per_cell": 48)", R"("kb_s": )"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;

    // A slow block whose line was logged is a warning, with its LBA, class and time.
    const std::string slow = (dir / "slow.json").string();
    const CliRun w = test::RunCommandLine(std::string("'") + KVL_CLI_PATH +
                                          "' --sim=failing scan --start 40000000 --end 40000512 --log 200 --json " + slow +
                                          " 2>&1");
    EXPECT_EQ(w.status, 0) << w.out;
    std::ifstream slowIn(slow);
    const std::string slowText((std::istreambuf_iterator<char>(slowIn)), std::istreambuf_iterator<char>());
    const size_t warnings = slowText.find(R"("warnings": [)");
    ASSERT_NE(warnings, std::string::npos) << slowText;
    for (const char* field : {R"("lba": 40000000)", R"("lba": 40000256)", R"("class": 4)", R"("ms": 1)"})
        EXPECT_NE(slowText.find(field, warnings), std::string::npos) << field << "\n" << slowText;

    for (const std::string& file : {png, graph}) {
        std::ifstream p(file, std::ios::binary);
        std::string head(24, '\0');
        p.read(head.data(), 24);
        EXPECT_EQ(head.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << file;
        const auto be = [&](size_t at) {
            return (static_cast<uint8_t>(head[at]) << 24) | (static_cast<uint8_t>(head[at + 1]) << 16) |
                   (static_cast<uint8_t>(head[at + 2]) << 8) | static_cast<uint8_t>(head[at + 3]);
        };
        if (file == png) EXPECT_EQ(std::pair(be(16), be(20)), std::pair(640, 32 * 19));
        else EXPECT_EQ(std::pair(be(16), be(20)), std::pair(376, 369));
    }
}

// The whole failing drive in blocks of 8192 sectors (19080 blocks, 10 a summary cell): every
// unreadable region and the region that hangs, at its LBA in the JSON and in its cell of the map.
TEST(CliScan, WholeFailingDriveShowsEveryErrorAtItsLba) {
    const auto dir = test::ScratchDir("kvl_cli_whole");
    const std::string json = (dir / "r.json").string();
    const CliRun r = test::RunCommandLine(std::string("'") + KVL_CLI_PATH + "' --sim=failing scan --block 8192 --map" +
                                          " --no-progress --json " + json + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    // Unreadable from 1000000, 12345678, 33333333, 60000000 and 60001000 (one block with it);
    // the drive hangs at 70000000.
    const std::vector<std::pair<int64_t, std::string>> errors = {
        {999424, "x"}, {12345344, "x"}, {33333248, "x"}, {59998208, "x"}, {69992448, "T"}};
    std::ifstream in(json);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    std::vector<std::pair<int64_t, std::string>> found;
    for (const auto& e : j.at("errors")) found.emplace_back(e.at("lba").get<int64_t>(), e.at("letter").get<std::string>());
    EXPECT_EQ(found, errors);
    EXPECT_EQ(j.at("errors_count"), 5);
    EXPECT_EQ(j.at("map").at("blocks"), 19080);

    const size_t legend = r.out.find("Map: 19080 blocks of 8192 sectors, a cell the worst of 10 blocks");
    ASSERT_NE(legend, std::string::npos) << r.out;
    // Each row: its first LBA, a blank, its cells.
    std::vector<std::string> rows;
    std::istringstream lines(r.out.substr(0, legend));
    const std::regex row(R"(^ *[0-9]+ (\S+)$)");
    std::smatch m;
    for (std::string l; std::getline(lines, l);)
        if (std::regex_match(l, m, row)) rows.push_back(m[1]);
    ASSERT_EQ(rows.size(), 30u) << r.out;
    std::string marks, expected;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (!std::isdigit(static_cast<unsigned char>(rows[y][x])))
                marks += std::to_string(y) + ":" + std::to_string(x) + rows[y][x] + " ";
    for (const auto& [lba, letter] : errors) {
        const int64_t cell = lba / 8192 / 10;
        expected += std::to_string(cell / 64) + ":" + std::to_string(cell % 64) + letter + " ";
    }
    EXPECT_EQ(marks, expected) << r.out;
}

TEST(CliScan, ProgressLineOnlyWhenAskedOffATerminal) {
    const std::string base = std::string("'") + KVL_CLI_PATH + "' --sim=" + KVL_SOURCE_DIR +
                             "/tests/scan/scan_defects.json scan --end 200000 ";
    const CliRun quiet = test::RunCommandLine(base + "2>&1 >/dev/null");
    EXPECT_EQ(quiet.out.find('\r'), std::string::npos) << quiet.out;
    const CliRun shown = test::RunCommandLine(base + "--progress 2>&1 >/dev/null");
    const size_t at = shown.out.find('\r');
    ASSERT_NE(at, std::string::npos) << shown.out;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(shown.out[at + 1]))) << shown.out;  // the percentage
    EXPECT_NE(shown.out.find("%  LBA "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  elapsed 00:"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" 1:"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" err:"), std::string::npos) << shown.out;
    // The line is taken away at the end.
    EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\x1b[K") << shown.out;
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

// A results file that cannot be written names the file and why, and the exit status is 2 (the
// scan itself ran); an empty name is refused before the drive is read.
TEST(CliScan, ResultFilesThatCannotBeWrittenExitTwo) {
    const std::string underFile = std::string(KVL_SOURCE_DIR) + "/CMakeLists.txt/map.png";
    const struct {
        std::string args, line;
        bool scanned;
    } cases[] = {
        {"--png /dev/full", "scan: cannot write '/dev/full': No space left on device", true},
        {"--graph-png /dev/full", "scan: cannot write '/dev/full': No space left on device", true},
        {"--json /dev/full", "scan: cannot write '/dev/full': No space left on device", true},
        {"--png '" + underFile + "'", "scan: cannot write '" + underFile + "': Not a directory", true},
        {"--json ''", "scan: --json needs a file, not an empty name", false},
        {"--png ''", "scan: --png needs a file, not an empty name", false},
        {"--graph-png ''", "scan: --graph-png needs a file, not an empty name", false},
    };
    for (const auto& c : cases) {
        const CliRun r = Scan("--end 1024 " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_TRUE(Has(r, c.line + "\n")) << c.args << "\n" << r.out;
        EXPECT_EQ(Has(r, "Sectors done: 1024"), c.scanned) << c.args << "\n" << r.out;
    }
}

// A size the box's rule would read as something else, a size no drive can have and an empty
// block are refused from the command line alone: exit 2 and the drive not even read.
TEST(CliScan, SizesThatChangeMeaningOrNoDriveCanHaveAreRefusedBeforeTheDrive) {
    const char* cases[] = {"--start 1000 --end 9223372036854775807", "--end 281474976710657", "--end 200000000T",
                           "--end -100", "--end abc", "--end 1.5G", "--end '1 2'", "--end 1,5", "--start 5GM",
                           "--block 0", "--block ''"};
    for (const char* args : cases) {
        const CliRun r = Scan(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
        EXPECT_FALSE(Has(r, "Get passport")) << args << "\n" << r.out;
    }
}

// korvelin-cli started as a shell starts a background job (SIGINT ignored), or with SIGINT blocked
// and one already pending (`early`: it came before the program could install anything). With a
// `cue`, `signo` (SIGINT unless told) is sent once a line containing it has appeared. A program still running after
// `limitS` seconds is killed, so a lost interrupt fails the test instead of hanging it.
struct Interrupted {
    std::string out;
    bool ended = false;    // on its own, within the limit
    int status = -1;       // its exit status, when it exited
    bool bySigint = false; // ended by SIGINT's default action
};

Interrupted RunAndInterrupt(const std::string& args, const std::string& cue, bool early, int limitS,
                            int signo = SIGINT) {
    Interrupted r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    // The program itself, no shell between: nothing else may touch the signal's disposition.
    const std::string profile = std::string("--sim=") + KVL_SOURCE_DIR + "/tests/scan/scan_defects.json";
    std::vector<std::string> words = {KVL_CLI_PATH, profile, "scan"};
    std::istringstream rest(args);
    for (std::string w; rest >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (early) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            raise(SIGINT);
        } else {
            signal(SIGINT, SIG_IGN);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
    bool signalled = false, eof = false;
    int raw = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!eof) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) eof = true;
                else r.out.append(buf, static_cast<size_t>(n));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!cue.empty() && !signalled && r.out.find(cue) != std::string::npos) {
            kill(pid, signo);
            signalled = true;
        }
        if (eof && waitpid(pid, &raw, WNOHANG) == pid) {
            r.ended = true;
            break;
        }
    }
    if (!r.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    close(fds[0]);
    if (r.ended && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.bySigint = r.ended && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT;
    return r;
}

// SIGTERM and SIGHUP (a session closed, a service stopped) end a scan as Ctrl-C does.
TEST(CliScan, CtrlCIsBreakAllWithTheResultsLine) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        const Interrupted r = RunAndInterrupt("--start 100096 --end 199000 --dir rnd --random-time 23:59",
                                              "Starting surface scan", false, 60, signo);
        ASSERT_TRUE(r.ended) << "the interrupt was lost:\n" << r.out;
        EXPECT_NE(r.out.find("Command interrupted by user!"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("***** Scan results: "), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 130) << r.out;
    }
}

TEST(CliScan, CtrlCBeforeTheScanStartsEndsTheProgram) {
    const Interrupted r = RunAndInterrupt("--start 100096 --end 199000 --dir rnd --random-time 23:59", "", true, 20);
    ASSERT_TRUE(r.ended) << "the interrupt was lost:\n" << r.out;
    EXPECT_TRUE(r.bySigint) << r.out;
    EXPECT_EQ(r.out.find("Starting surface scan"), std::string::npos) << r.out;
}

// A small drive over an image file that the scan writes through, every sector holding A5h.
class ImageDrive {
public:
    static constexpr int64_t kSectors = 4096;

    ImageDrive() : dir_(test::ScratchDir("kvl_cli_image")) {
        std::ofstream(dir_ / "drive.json")
            << R"({ "drive": { "model": "KVL IMAGE TEST", "serial": "IMG0001", "firmware": "T1",)"
               R"( "capacity": { "lba48": false, "sectors": 4096 }, "features": { "hpa": false },)"
               R"( "image": { "file": "disk.img", "writable": true } } })";
        Fill();
    }
    ~ImageDrive() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void Fill() const {
        std::ofstream(dir_ / "disk.img", std::ios::binary | std::ios::trunc) << std::string(kSectors * 512, '\xA5');
    }

    CliRun Scan(const std::string& args) const {
        return test::RunCommandLine(std::string("'") + KVL_CLI_PATH + "' --sim='" + (dir_ / "drive.json").string() +
                                    "' scan " + args + " 2>&1");
    }

    // The sectors that lost the pattern, as "first..last" ranges; "" when none did.
    std::string Written() const {
        std::ifstream in(dir_ / "disk.img", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string pattern(512, '\xA5');
        std::string ranges;
        int64_t first = -1;
        for (int64_t lba = 0; lba <= kSectors; ++lba) {
            const bool written = lba < kSectors && bytes.compare(static_cast<size_t>(lba) * 512, 512, pattern) != 0;
            if (written && first < 0) first = lba;
            if (!written && first >= 0) {
                ranges += (ranges.empty() ? "" : " ") + std::to_string(first) + ".." + std::to_string(lba - 1);
                first = -1;
            }
        }
        return ranges;
    }

private:
    std::filesystem::path dir_;
};

TEST(CliScan, WriteCoversExactlyTheRangeGivenOnTheDrivesSize) {
    const struct {
        const char* args;
        int status;
        const char* written;
    } cases[] = {
        {"--start 50%", 0, "2048..4095"},            // the second half, not the whole drive
        {"--start 3000", 0, "3000..4095"},           // an end left out is the drive's size
        {"--start 10% --end 90%", 0, "410..3685"},
        {"--end 100%", 0, "0..4095"},
        {"--start 4096", 2, ""},                     // beyond the drive: the start would move it
        {"--start 100 --end 100", 2, ""},            // nothing
        {"--start 2000 --end 1000", 2, ""},          // the start would make it 2000..2001
        {"--start 1O%", 2, ""},                      // a letter O: the boxes' parser would read 1%
        {"--end 4097", 2, ""},                       // one past the drive: those sectors do not exist
        {"--start 4000 --end 101%", 2, ""},
    };
    ImageDrive drive;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        drive.Fill();
        const CliRun r = drive.Scan(std::string("--op write --yes ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(drive.Written(), c.written) << r.out;
        if (c.status == 2) {
            EXPECT_FALSE(Has(r, "Starting")) << r.out;
        }
    }
}

// An end past the drive is refused with the drive's last LBA named, for every operation.
TEST(CliScan, AnEndBeyondTheDriveIsRefusedNamingTheLastLba) {
    for (const char* op : {"verify", "read"}) {
        const CliRun r = Scan(std::string("--op ") + op + " --end 200001");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(Has(r, "LBA 0..200001 ends beyond the drive's last LBA, 199999")) << r.out;
        EXPECT_FALSE(Has(r, "Starting")) << r.out;
    }
    EXPECT_EQ(Scan("--start 199000 --end 200000").status, 0);
}

TEST(CliScan, SizesUseTheDriveJustRead) {
    // The drive has 200000 sectors: half of it is 100000, not 0.
    const CliRun r = Scan("--start 50% --end 100% --block 256");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "Starting surface scan, LBA=100000..200000,")) << r.out;
}

// Long writing switches a 48-bit drive's channel to 28-bit addressing, with the line the 48-bit
// box writes in the window.
TEST(CliScan, LongWriteSwitchesFortyEightBitOffWithItsLine) {
    const CliRun r = test::RunCommandLine(std::string("'") + KVL_CLI_PATH +
                                          "' scan --op write --long-write --yes --end 256 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t on = r.out.find("48bit access enabled"), off = r.out.find("48bit access disabled"),
                 start = r.out.find("Starting ");
    ASSERT_NE(on, std::string::npos) << r.out;
    ASSERT_NE(off, std::string::npos) << r.out;
    EXPECT_LT(on, off) << r.out;
    EXPECT_LT(off, start) << r.out;
}

}  // namespace
}  // namespace kvl
