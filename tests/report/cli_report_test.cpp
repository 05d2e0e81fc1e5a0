// korvelin-cli report run as a user runs it: a remap scan on the failing drive, the report's
// S.M.A.R.T. changes, errors, repairs and map; the page read by an XML parser and by a browser;
// a saved report rendered again; refused input.
#include <gtest/gtest.h>

#include <QImage>
#include <QXmlStreamReader>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_run.h"
#include "scan/block_map.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

using test::CliRun;
using test::Has;

// Builds a shell command line with the CLI path in single quotes and stderr merged into stdout, so
// refusal messages land in the captured output the tests compare.
std::string Cli(const std::string& args) {
    return std::string("'") + KVL_CLI_PATH + "' " + args + " 2>&1";
}

// Reads the whole file as bytes; the tests use it to compare pages byte for byte and to feed the
// JSON parser.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// One remap scan over the eight unreadable sectors at 1000000, shared by the tests.
class CliReport : public testing::Test {
protected:
    // Runs the CLI once for the whole suite, and every test reads the same page, JSON and output
    // through these static pointers. The run is a remap scan of 999000 to 1001000 on the failing
    // profile.
    static void SetUpTestSuite() {
        dir_ = new std::filesystem::path(test::ScratchDir("cli_report"));
        run_ = new CliRun(test::RunCommandLine(
            Cli("--sim=" + std::string(KVL_SOURCE_DIR) + "/profiles/failing.json report --out '" + Html().string() +
                "' --json '" + JsonFile().string() + "' --start 999000 --end 1001000 --action remap")));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    static std::filesystem::path Html() { return *dir_ / "drive.html"; }
    static std::filesystem::path JsonFile() { return *dir_ / "drive.json"; }
    // Finds an attribute in the before/after comparison by its id, or returns nullptr when absent;
    // the caller asserts against nullptr before dereferencing.
    static const nlohmann::json* Attribute(const nlohmann::json& j, int id) {
        for (const nlohmann::json& c : j["smart"]["comparison"]) {
            if (c["id"] == id) return &c;
        }
        return nullptr;
    }

    static std::filesystem::path* dir_;
    static CliRun* run_;
};
std::filesystem::path* CliReport::dir_ = nullptr;
CliRun* CliReport::run_ = nullptr;

TEST_F(CliReport, RemapScanMovesTheReallocationCountersByTheRemappedCount) {
    ASSERT_EQ(run_->status, 1) << run_->out;  // the scan found errors
    EXPECT_TRUE(Has(*run_, "Report written to")) << run_->out;
    const nlohmann::json j = nlohmann::json::parse(Slurp(JsonFile()));
    // at(0) throws instead of yielding an element when the report holds no scan.
    const nlohmann::json& scan = j["scans"].at(0);
    int remapped = 0;
    // Each sector from 1000000 to 1000007 needs a successful remap entry; remapped counts the ones
    // found, for the counter checks below.
    for (int64_t lba = 1000000; lba < 1000008; ++lba) {
        bool found = false;
        for (const nlohmann::json& x : scan["repairs"]) found |= x["kind"] == "remap" && x["lba"] == lba && x["ok"] == true;
        EXPECT_TRUE(found) << lba;
        remapped += found;
    }
    EXPECT_EQ(scan["repairs"].size(), 8u);
    const nlohmann::json* realloc = Attribute(j, 5);
    const nlohmann::json* pending = Attribute(j, 197);
    ASSERT_TRUE(realloc && pending);
    // Reallocated (5) must rise, and pending (197) must fall, by exactly the remapped count: 1879
    // to 1887 and 60 to 52 in the page below.
    EXPECT_EQ((*realloc)["after"]["raw"].get<int64_t>() - (*realloc)["before"]["raw"].get<int64_t>(), remapped);
    EXPECT_EQ((*pending)["before"]["raw"].get<int64_t>() - (*pending)["after"]["raw"].get<int64_t>(), remapped);
    EXPECT_EQ(j["smart"]["before"]["status"], "BAD");
    // The errors at their LBAs: the block holding the first bad sector, then one a sector on.
    ASSERT_EQ(scan["errors"].size(), 8u);
    // 999768 = 999000 + 3 × 256 is the start of the 256-sector stretch that holds 1000000.
    EXPECT_EQ(scan["errors"][0]["lba"], 999768);
    EXPECT_EQ(scan["errors"][7]["lba"], 1000007);
    EXPECT_EQ(scan["errors"][0]["letter"], "R");
    EXPECT_EQ(j["passport"]["model"], "KVL FAILING 80GB");
    EXPECT_EQ(j["access"]["kind"], "virtual drive");
    EXPECT_FALSE(j["log"].empty());
    EXPECT_TRUE(j["seeks"].empty());

    const std::string html = Slurp(Html());
    // &#8594; is the arrow entity, which the browser test reads back as →.
    EXPECT_NE(html.find("Reallocated sector count (5): raw 1879 &#8594; 1887 (+8)"), std::string::npos);
    EXPECT_NE(html.find("Current pending sectors (197): raw 60 &#8594; 52 (-8)"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">999768</td>"), std::string::npos);
    EXPECT_NE(html.find("alt=\"Block map of scan 1\""), std::string::npos);
    // 156301488 × 512 = 80,026,361,856 bytes, which is 80.0 in units of 10^9 and 74.5 in units of
    // 2^30.
    EXPECT_NE(html.find("<td>156301488 sectors, 80.0 GB (74.5 GiB)</td>"), std::string::npos);
}

TEST_F(CliReport, PageIsWellFormedAndSelfContained) {
    const std::string html = Slurp(Html());
    // Parses from <html onward, leaving out whatever comes before it.
    QXmlStreamReader xml(QByteArray::fromStdString(html.substr(html.find("<html"))));
    int images = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            if (a.name() == u"src" || a.name() == u"href") {
                // Every src or href must be an inline PNG data URI, so the page needs no file
                // beside it.
                EXPECT_TRUE(a.value().startsWith(u"data:image/png;base64,")) << a.value().left(60).toString().toStdString();
                images += 1;
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    EXPECT_EQ(images, 2);  // the map and the speed graph
}

TEST_F(CliReport, BrowserShowsTheTextAndTheMapPicture) {
    // Skipped rather than failed where no headless browser is installed.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium";
    const std::filesystem::path shot = *dir_ / "shot.png";
    // Its own profile folder: CI may run without a home folder.
    const std::string browser = "timeout 120 chromium --headless --no-sandbox --disable-gpu --force-device-scale-factor=1 "
                                "--user-data-dir='" + (*dir_ / "browser").string() + "' ";
    // The dumped DOM holds the parsed page, so the entity appears as the → character.
    const CliRun dom = test::RunCommandLine(browser + "--dump-dom '" + Html().string() + "' 2>/dev/null");
    EXPECT_TRUE(Has(dom, "<h1>Drive report</h1>")) << dom.out.substr(0, 400);
    EXPECT_TRUE(Has(dom, "Current pending sectors (197): raw 60 → 52 (-8)"));
    // Scale factor 1 makes one CSS pixel one image pixel, and the 3000-pixel height brings the
    // lower part of the page into the shot.
    test::RunCommandLine(browser + "--window-size=1000,3000 --screenshot='" + shot.string() + "' '" + Html().string() +
                         "' >/dev/null 2>&1");
    QImage page(QString::fromStdString(shot.string()));
    ASSERT_FALSE(page.isNull());
    // The map's eight remapped cells, drawn from the embedded picture.
    const QRgb remapped = 0xFF000000u | LookOfMapCell('R').fill;
    int cells = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) cells += page.pixel(x, y) == remapped;
    }
    // More than 800 pixels means, on average, over 100 per remapped cell.
    EXPECT_GT(cells, 8 * 100);
}

TEST_F(CliReport, SavedReportRendersTheSamePageAgain) {
    const std::filesystem::path again = *dir_ / "again.html";
    // Renders from the saved JSON alone, with no drive run.
    const CliRun r = test::RunCommandLine(Cli("report --from '" + JsonFile().string() + "' --out '" + again.string() + "'"));
    EXPECT_EQ(r.status, 0) << r.out;
    // The result must be byte-identical to the page written during the scan.
    EXPECT_EQ(Slurp(again), Slurp(Html()));
}

TEST_F(CliReport, TruncatedOrForeignSessionGivesAClearMessage) {
    const std::string json = Slurp(JsonFile());
    nlohmann::json other = nlohmann::json::parse(json);
    // Still valid JSON, with only the version changed.
    other["format_version"] = 7;
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"truncated", json.substr(0, json.size() * 2 / 3), "not a complete JSON document (cut short or not JSON)"},
        {"another version", other.dump(), "a drive report of another format version (7); this program reads version 1"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path in = *dir_ / "bad.json", out = *dir_ / "bad.html";
        // trunc makes each case overwrite the previous case's text.
        std::ofstream(in, std::ios::binary | std::ios::trunc) << c.text;
        const CliRun r = test::RunCommandLine(Cli("report --from '" + in.string() + "' --out '" + out.string() + "'"));
        // Status 2 marks refused input, apart from the 1 of a scan that found errors.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(Has(r, "report: '" + in.string() + "': " + c.message)) << c.name << ": " << r.out;
        // No page is written when the input is refused.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
    // Leaving out --out is refused before any scan runs.
    const CliRun missing = test::RunCommandLine(Cli("report --start 0"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing, "report: --out FILE.html is needed")) << missing.out;
}

// A saved report is read only from a regular file of a bounded size and parsed to a bounded
// depth: no input waits for ever, reads without end, or uses up the stack.
TEST_F(CliReport, SavedReportThatCannotBeReadIsRefusedAtOnce) {
    const std::filesystem::path fifo = *dir_ / "fifo.json", huge = *dir_ / "huge.json", deep = *dir_ / "deep.json";
    // Opening a FIFO with no writer for reading would block, so it has to be refused by file type
    // first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(huge).close();
    // 3 GiB = 3 × 2^30, far over the 67108864-byte (64 × 2^20) limit.
    std::filesystem::resize_file(huge, uint64_t{3} << 30);  // sparse: costs no disk
    // 100000 nested arrays go far past the 64-level limit.
    std::ofstream(deep) << std::string(100000, '[') << std::string(100000, ']');
    const struct {
        std::string from, message;
    } cases[] = {
        {"'" + fifo.string() + "'", "report: cannot read '" + fifo.string() + "': not a regular file"},
        {"/dev/zero", "report: cannot read '/dev/zero': not a regular file"},
        {"'" + huge.string() + "'", "report: cannot read '" + huge.string() + "': larger than 67108864 bytes"},
        {"'" + deep.string() + "'", "report: '" + deep.string() + "': nested deeper than 64 levels: not a drive report"},
        {"''", "report: --from needs a file, not an empty name"},
    };
    const std::filesystem::path out = *dir_ / "refused.html";
    for (const auto& c : cases) {
        const CliRun r = test::RunCommandLine(Cli("report --from " + c.from + " --out '" + out.string() + "'"));
        EXPECT_EQ(r.status, 2) << c.from << ": " << r.out;
        // The output is compared exactly: the message line and nothing else.
        EXPECT_EQ(r.out, c.message + "\n") << c.from;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.from;
    }
    std::filesystem::remove(huge);
}

// Every report file that cannot be written says which and why, and the exit status is 2; an
// empty name is refused before anything is done.
TEST_F(CliReport, ReportThatCannotBeWrittenSaysSoAndExitsTwo) {
    // Every case reads the saved JSON, so each failure comes only from writing.
    const std::string from = "report --from '" + JsonFile().string() + "'";
    // This path lies under the JSON file, which is a regular file, so the OS reports Not a
    // directory.
    const std::string underFile = JsonFile().string() + "/r.html";
    const struct {
        std::string args, message;
    } cases[] = {
        {from + " --out /dev/full", "report: cannot write '/dev/full': No space left on device"},
        {from + " --out '" + underFile + "'", "report: cannot write '" + underFile + "': Not a directory"},
        {from + " --out '" + dir_->string() + "'", "report: cannot write '" + dir_->string() + "': a folder, not a file"},
        {from + " --out /dev/null --json /dev/full", "report: cannot write '/dev/full': No space left on device"},
        {"report --out /dev/null --json ''", "report: --json needs a file, not an empty name"},
        {"report --out ''", "report: --out needs a file, not an empty name"},
    };
    // The --json case shows that a failure writing the second file is reported too.
    for (const auto& c : cases) {
        const CliRun r = test::RunCommandLine(Cli(c.args));
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        // Here too the output must be the message alone.
        EXPECT_EQ(r.out, c.message + "\n") << c.args;
    }
}

}  // namespace
}  // namespace kvl
