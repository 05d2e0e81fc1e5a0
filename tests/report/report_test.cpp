// The drive report's record and writers: the S.M.A.R.T. comparison, the before/after rule, the
// JSON's shape and its reading back, refused input, and the HTML's escaping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/base64.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/session_record.h"

namespace kvl {
namespace {

// Worst is set equal to value and the raw text is the decimal form of raw, so the JSON test can
// expect value and worst of 100/100 next to a raw of 10.
ReportAttribute Attr(uint8_t id, const char* name, uint8_t value, uint64_t raw) {
    return {id, name, value, value, 0, raw, std::to_string(raw)};
}

// Every snapshot shares the same fixed middle fields; only the time and attributes differ, so the
// before/after tests tell reads apart by the time string alone.
SmartSnapshot Snap(const char* time, std::vector<ReportAttribute> attrs) {
    return {time, "GOOD", 40, std::move(attrs)};
}

// A session with every part filled, a 48-bit raw value and an attribute that appears only after.
DriveSession FullSession() {
    // The recorder files each SmartRead as before or after from where it falls among the ScanEnded
    // and SeekEnded calls, so the order of calls below is what puts the 10:00 read before and the
    // 10:05 read after.
    SessionRecorder rec;
    DriveSession& s = rec.Record();
    s.version = "Korvelin 4.0";
    s.created = "2026-12-13 10:00:00";
    s.access = {"virtual drive", "profile failing"};
    // The angle brackets in the model let the HTML test find it escaped as MODEL &lt;X&gt;.
    s.passport = ReportPassport{"MODEL <X>", "SN1", "FW1", 1000, {{"Model:", "MODEL <X>", ""}}};
    // 0xFFFFFFFFFFFF is the largest 48-bit raw value; the JSON test checks that it comes back
    // whole as an unsigned number.
    rec.SmartRead(Snap("10:00", {Attr(5, "Reallocated", 100, 10), Attr(9, "Power-on", 90, 0xFFFFFFFFFFFFull)}));
    ScanRunRecord run;
    run.startLba = 0;
    run.endLba = 1000;
    run.block = 256;
    run.operation = "verify";
    run.classLabels = {"<5", "<20", "<50", "<200", "<600", ">600"};
    run.classCounts = {1, 2, 0, 0, 0, 0};
    run.errorCount = 1;
    run.errors = {{512, 256, 'R', 0x40, 0}};
    run.warnings = {{256, 256, '4', 0, 250}};
    run.repairs = {{"remap", 600, 1, true}};
    // The length argument keeps the trailing NUL, giving 9 bytes where a plain literal would stop
    // at 8, so the base64 round trip carries an embedded zero byte.
    run.mapPng = std::string("\x89PNG\r\n\x1a\n\0", 9);
    rec.ScanEnded(run);
    // Attribute 5 moves (value 100 to 99, raw 10 to 11), 9 stays the same, and 197 exists only
    // here, giving the comparison a row with no before side.
    rec.SmartRead(Snap("10:05", {Attr(5, "Reallocated", 99, 11), Attr(9, "Power-on", 90, 0xFFFFFFFFFFFFull),
                                 Attr(197, "Pending", 100, 3)}));
    SeekRunRecord seek;
    seek.mode = "seek";
    seek.seeks = 1000;
    seek.averageSeekMs = 9.5;
    seek.temperatureStart = 41;
    s.seeks.push_back(seek);  // as the seek test fills it; the after read stays
    s.log = {{"10:00:00", "Get passport... OK", false}, {"10:01:00", "Block 512 Error: UNCR", true}};
    return s;
}

TEST(ReportName, ModelSerialAndTime) {
    // The seconds are 59, yet every expected name ends in 0905, so the minute is cut off and not
    // rounded up.
    const LocalDateTime t{2026, 12, 3, 9, 5, 59};
    const struct { const char* model; const char* serial; const char* want; } cases[] = {
        {"KVL FAILING 80GB", "KVL0000F01", "KVL_FAILING_80GB_KVL0000F01_20261203-0905.html"},
        {"  WDC WD2500JS-00MHB0 ", "   WD-WCANK1234567", "WDC_WD2500JS-00MHB0_WD-WCANK1234567_20261203-0905.html"},
        {"A/B:C\\D", "x?y|z", "ABCD_xyz_20261203-0905.html"},  // nothing that makes a folder or a shell word
        {"", "", "report_20261203-0905.html"},                    // no passport read yet
        {"..", "", "report_20261203-0905.html"},
        {"", "S1", "S1_20261203-0905.html"},
    };
    // Spaces are trimmed and inner ones become underscores, path and shell characters are dropped,
    // an empty or ".." part is left out, and with no parts at all the name starts with report.
    for (const auto& c : cases) EXPECT_EQ(ProposedReportName(c.model, c.serial, t), c.want) << c.model;
}

TEST(SessionRecord, ReadsBeforeAnyTestAreBeforeAndTheReadAfterTheLastTestIsAfter) {
    SessionRecorder rec;
    rec.SmartRead(Snap("first", {}));
    rec.SmartRead(Snap("second", {}));  // still no test: the newest read before it
    EXPECT_EQ(rec.Record().smartBefore->time, "second");
    EXPECT_FALSE(rec.Record().smartAfter);
    // An empty ScanRunRecord still counts as a test, which ends the before window.
    rec.ScanEnded({});
    rec.SmartRead(Snap("between", {}));
    rec.SeekEnded({});
    // A read between two tests is not after the last one.
    EXPECT_FALSE(rec.Record().smartAfter);
    rec.SmartRead(Snap("last", {}));
    EXPECT_EQ(rec.Record().smartAfter->time, "last");
    // Reads made after the first test never replace the before read.
    EXPECT_EQ(rec.Record().smartBefore->time, "second");
}

TEST(SessionRecord, ComparisonKeepsTheFirstReadsOrderAndMarksMovesAndMissingSides) {
    // Rows follow the first read's attribute order (5, 9), and attributes seen only in the after
    // read (197) come after them.
    const std::vector<AttributeChange> c = CompareSmart(FullSession());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].id, 5);
    EXPECT_TRUE(c[0].Moved());
    EXPECT_EQ(c[1].id, 9);
    EXPECT_FALSE(c[1].Moved());
    EXPECT_EQ(c[2].id, 197);
    EXPECT_FALSE(c[2].before);
    // A row with a missing before side counts as moved.
    EXPECT_TRUE(c[2].Moved());
}

TEST(ReportJson, ComparisonHasTheWhole48BitRawAsANumberAndNullWhereAbsent) {
    const nlohmann::json j = nlohmann::json::parse(SessionJson(FullSession()));
    const nlohmann::json& cmp = j["smart"]["comparison"];
    ASSERT_EQ(cmp.size(), 3u);
    EXPECT_EQ(cmp[0]["id"], 5);
    EXPECT_EQ(cmp[0]["name"], "Reallocated");
    // Each side holds only value, worst and raw; the raw text string is not written.
    EXPECT_EQ(cmp[0]["before"], (nlohmann::json{{"value", 100}, {"worst", 100}, {"raw", 10}}));
    EXPECT_EQ(cmp[0]["after"]["raw"], 11);
    EXPECT_TRUE(cmp[1]["after"]["raw"].is_number_unsigned());
    EXPECT_EQ(cmp[1]["after"]["raw"].get<uint64_t>(), 0xFFFFFFFFFFFFull);
    // An absent side keeps its keys but sets each one to null.
    EXPECT_TRUE(cmp[2]["before"]["raw"].is_null());
    EXPECT_TRUE(cmp[2]["before"]["value"].is_null());
    EXPECT_EQ(cmp[2]["after"]["raw"], 3);
}

TEST(ReportJson, ReadsBackWhatItWroteAndRendersTheSamePage) {
    const DriveSession s = FullSession();
    DriveSession back;
    std::string error;
    // Writing, reading back and writing again must give the same text, so every field that is
    // written is also parsed.
    ASSERT_TRUE(ParseSessionJson(SessionJson(s), back, error)) << error;
    EXPECT_EQ(SessionJson(back), SessionJson(s));
    EXPECT_EQ(SessionHtml(back), SessionHtml(s));
    // This checks the PNG bytes, embedded NUL included, after their trip through base64 inside the
    // JSON.
    EXPECT_EQ(back.scans.at(0).mapPng, s.scans.at(0).mapPng);
}

TEST(ReportJson, RefusedInputSaysWhatIsWrong) {
    const std::string good = SessionJson(FullSession());
    nlohmann::json other = nlohmann::json::parse(good);
    other["format_version"] = 2;
    nlohmann::json damaged = nlohmann::json::parse(good);
    damaged["scans"][0]["range"].erase("block");
    nlohmann::json badPicture = nlohmann::json::parse(good);
    badPicture["scans"][0]["map_png"] = "not base64!";
    nlohmann::json notList = nlohmann::json::parse(good);
    notList["log"] = 5;
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "not a complete JSON document"},
        {"empty", "", "not a complete JSON document"},
        {"another program's JSON", R"({"attributes": []})", "not a drive report"},
        {"another version", other.dump(), "another format version (2); this program reads version 1"},
        {"a missing key", damaged.dump(), "no \"block\""},
        {"a damaged picture", badPicture.dump(), "\"map_png\" is not base64"},
        {"a list that is not one", notList.dump(), "\"log\" is not a list"},
    };
    for (const auto& c : cases) {
        DriveSession out;
        out.version = "untouched";
        std::string error;
        EXPECT_FALSE(ParseSessionJson(c.text, out, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        // An unchanged version on every refused input shows that the parser writes its output only
        // when it succeeds.
        EXPECT_EQ(out.version, "untouched") << c.name;
    }
}

// Every byte that is not part of valid UTF-8 becomes one U+FFFD, so the overlong and the truncated
// two-byte inputs each give two replacements; NUL and ESC are replaced, while tab and newline pass
// through.
TEST(ReportHtml, EscapesMarkupAndReplacesWhatIsNotText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0", "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"},
        {"x\xFFy", "x\xEF\xBF\xBDy"},           // not UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
        {std::string("a\0b\x1b", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"tab\tline\n", "tab\tline\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

TEST(ReportHtml, EmptySessionSaysNotRunAndReferencesNothingOutside) {
    DriveSession s;
    s.version = "Korvelin 4.0";
    const std::string html = SessionHtml(s);
    size_t notRun = 0;
    // Searching again from p + 1 counts every occurrence.
    for (size_t p = html.find(">not run<"); p != std::string::npos; p = html.find(">not run<", p + 1)) ++notRun;
    EXPECT_EQ(notRun, 7u) << html;  // passport, before, after, scans, seeks, repairs, log
    const std::string full = SessionHtml(FullSession());
    // None of these strings may appear, so the full page loads nothing from outside and runs no
    // script.
    for (const char* outside : {"http:", "https:", "src=\"/", "href=", "<script", "@import", "url("}) {
        EXPECT_EQ(full.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(full.find("MODEL &lt;X&gt;"), std::string::npos);
    // The scan map is embedded inline as a data URI of the base64-encoded PNG bytes.
    EXPECT_NE(full.find("<img src=\"data:image/png;base64," + Base64Encode(FullSession().scans[0].mapPng) + "\""),
              std::string::npos);
}

TEST(Base64, RoundTripsEveryLengthAndRefusesMalformedText) {
    std::string bytes;
    // Lengths 0 to 7 cover all three remainders of the 3-byte groups, and bytes from 0xF0 up check
    // characters with the high bit set.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
        bytes += static_cast<char>(0xF0 + n);
    }
    EXPECT_EQ(Base64Encode("Man"), "TWFu");
    EXPECT_EQ(Base64Encode("Ma"), "TWE=");
    // These are refused: a length that is not a multiple of 4, padding in the middle, too much
    // padding, data after padding, and an embedded newline.
    for (const char* bad : {"TWF", "TW=u", "T===", "TWE=TWFu", "TW\nu"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace kvl
