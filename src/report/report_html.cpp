/*
 * Builds the drive report as one HTML page from a DriveSession. SessionHtml writes the head with
 * the inline style, then appends the header, passport, S.M.A.R.T., scan, seek, repair and log
 * sections in that order, each built by its own function from the same session. A section with no
 * data prints "not run" instead of an empty table. Table and Facts collect rows into a string that
 * Done closes, so Done must come after the last Row or Add. Session text passes through
 * HtmlEscape, while table heads and the cells handed to Row are taken as markup already.
 */
#include "report/report_html.h"

#include <cstdio>

#include "base/decimal_size.h"
#include "report/base64.h"

namespace kvl {

namespace {

// These rules serve the class names used below: n for right-aligned numbers, notrun, moved, bad,
// error, good, callout and log. The print block keeps headings with their content and keeps
// pictures and tables whole on a page.
const char kStyle[] = R"(
body { font-family: sans-serif; font-size: 10pt; color: #000; background: #fff; margin: 1.5em; }
h1 { font-size: 16pt; margin-bottom: 0.2em; }
h2 { font-size: 13pt; border-bottom: 1px solid #888; margin-top: 1.5em; }
h3 { font-size: 11pt; }
table { border-collapse: collapse; margin: 0.4em 0; }
th, td { border: 1px solid #bbb; padding: 1px 6px; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; font-family: monospace; }
table.facts td, table.facts th { border: none; padding: 0 8px 0 0; }
.notrun { color: #666; font-style: italic; }
.moved { background: #fff3c4; }
.bad, .error { color: #c00000; }
.good { color: #007000; }
.callout { border-left: 4px solid #c00000; padding-left: 6px; }
.log { font-family: monospace; white-space: pre-wrap; }
img { border: 1px solid #888; margin: 4px 8px 4px 0; vertical-align: top; }
@media print { body { margin: 0; } h2 { page-break-after: avoid; } img, table { page-break-inside: avoid; } }
)";

std::string E(std::string_view s) { return HtmlEscape(s); }

std::string Num(int64_t v) { return std::to_string(v); }
std::string Num(uint64_t v) { return std::to_string(v); }

std::string Fixed(double v, int digits) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// Splits milliseconds into hours, minutes, seconds and milliseconds. For example, 3723045 ms is
// 3723 s and prints "01:02:03.045". Hours do not wrap at 24, so 100 hours prints "100:00:00.000".
std::string Duration(int64_t ms) {
    const int64_t s = ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60), static_cast<long long>(ms % 1000));
    return buf;
}

// Beside the passport's "Mb" (2048 sectors) the binary figure too.
std::string Capacity(int64_t sectors) { return Num(sectors) + " sectors, " + DecimalSizeWithBinary(BytesOfSectors(sectors)); }

std::string NotRun() { return "<p class=\"notrun\">not run</p>\n"; }

// Collects one HTML table in html. The head cells are written as given, without escaping, so they
// must be plain text with no markup characters.
struct Table {
    std::string html;
    explicit Table(std::initializer_list<const char*> heads) {
        html = "<table>\n<tr>";
        for (const char* h : heads) html += std::string("<th>") + h + "</th>";
        html += "</tr>\n";
    }
    // Cells already in HTML.
    void Row(std::initializer_list<std::string> cells, const char* cls = nullptr) {
        html += cls ? std::string("<tr class=\"") + cls + "\">" : std::string("<tr>");
        for (const std::string& c : cells) html += c;
        html += "</tr>\n";
    }
    std::string Done() { return html + "</table>\n"; }
};
std::string Td(std::string_view text) { return "<td>" + E(text) + "</td>"; }

// Name and value pairs, one a line, without rules.
struct Facts {
    // Unlike Table, Facts puts the name in a th unescaped, while Td escapes the value, so values
    // must be plain text and not entities.
    std::string html = "<table class=\"facts\">\n";
    void Add(const char* name, const std::string& value) {
        html += "<tr><th>" + std::string(name) + "</th>" + Td(value) + "</tr>\n";
    }
    std::string Done() { return html + "</table>\n"; }
};
std::string TdN(const std::string& text) { return "<td class=\"n\">" + E(text) + "</td>"; }

// The PNG bytes go inline as a data: URI, so the page needs no separate picture file. The alt text
// is escaped for the attribute.
std::string Picture(const std::string& png, const std::string& alt) {
    return "<img src=\"data:image/png;base64," + Base64Encode(png) + "\" alt=\"" + E(alt) + "\"/>";
}

// Prints two uppercase hex digits, the form the error register takes in the errors table: 0x40
// prints "40".
std::string Hex2(uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

std::string HeaderPart(const DriveSession& s) {
    std::string h = "<h1>Drive report</h1>\n";
    Facts t;
    auto fact = [&](const char* name, const std::string& value) { t.Add(name, value); };
    // Without a passport, the model, serial, firmware and capacity lines are left out rather than
    // shown empty.
    if (s.passport) {
        fact("Model", s.passport->model);
        fact("Serial", s.passport->serial);
        fact("Firmware", s.passport->firmware);
        fact("Capacity", Capacity(s.passport->sectors));
    }
    fact("Access", s.access.detail.empty() ? s.access.kind : s.access.kind + ": " + s.access.detail);
    fact("Program", s.version);
    fact("Date", s.created);
    return h + t.Done();
}

std::string PassportPart(const DriveSession& s) {
    std::string h = "<h2>Passport</h2>\n";
    if (!s.passport) return h + NotRun();
    Table t({"Item", "Value", "Remark"});
    for (const PassportRow& r : s.passport->rows) t.Row({Td(r.label), Td(r.value), Td(r.remark)});
    return h + t.Done();
}

std::string SnapshotLine(const char* when, const std::optional<SmartSnapshot>& s) {
    std::string h = "<p><b>" + std::string(when) + ":</b> ";
    if (!s) return h + "<span class=\"notrun\">not run</span></p>\n";
    // Only the exact statuses "GOOD" and "BAD" get a colour class; any other status gets an empty
    // class attribute.
    const char* cls = s->status == "GOOD" ? "good" : s->status == "BAD" ? "bad" : "";
    h += "read " + E(s->time) + ", status <span class=\"" + cls + "\">" + E(s->status) + "</span>";
    // This line is appended directly, not through Td, so the degree sign can be written as the
    // entity &#176;.
    if (s->temperature) h += ", temperature " + std::to_string(*s->temperature) + " &#176;C";
    return h + "</p>\n";
}

std::string SmartPart(const DriveSession& s) {
    std::string h = "<h2>S.M.A.R.T.</h2>\n";
    h += SnapshotLine("Before the first test", s.smartBefore);
    h += SnapshotLine("After the last test", s.smartAfter);
    // With no snapshot on either side there is nothing to compare, so only the two "not run" lines
    // are shown.
    if (!s.smartBefore && !s.smartAfter) return h;
    const std::vector<AttributeChange> changes = CompareSmart(s);
    auto side = [](const std::optional<ReportAttribute>& a, auto field) -> std::string {
        return a ? std::to_string(field(*a)) : std::string("&#8212;");
    };
    // The reallocation counters that moved, with their raw difference.
    std::string callouts;
    for (const AttributeChange& c : changes) {
        // A callout needs both readings. A counter present on only one side is still listed in the
        // table but gets no callout.
        if (!IsReallocationCounter(c.id) || !c.before || !c.after || !c.Moved()) continue;
        // Raw values are unsigned, so both are widened to signed before subtracting; a falling
        // counter then shows as, say, 5 → 3 (-2).
        const long long d = static_cast<long long>(c.after->raw) - static_cast<long long>(c.before->raw);
        callouts += "<p class=\"callout\">" + E(c.name) + " (" + std::to_string(c.id) + "): raw " +
                    std::to_string(c.before->raw) + " &#8594; " + std::to_string(c.after->raw) + " (" +
                    (d > 0 ? "+" : "") + std::to_string(d) + ")</p>\n";
    }
    h += callouts;
    Table t({"ID", "Attribute", "Value before", "Value after", "Worst before", "Worst after", "Threshold", "Raw before",
             "Raw after", "Raw change"});
    for (const AttributeChange& c : changes) {
        const auto value = [](const ReportAttribute& a) { return unsigned(a.value); };
        const auto worst = [](const ReportAttribute& a) { return unsigned(a.worst); };
        const auto raw = [](const ReportAttribute& a) { return a.raw; };
        std::string change;
        // The change cell stays empty when a side is missing or the raw value did not change. A
        // positive difference gets an explicit plus sign.
        if (c.before && c.after && c.before->raw != c.after->raw) {
            const long long d = static_cast<long long>(c.after->raw) - static_cast<long long>(c.before->raw);
            change = (d > 0 ? "+" : "") + std::to_string(d);
        }
        // The threshold comes from the after reading when present, else from the before reading,
        // so each change needs at least one side.
        const ReportAttribute& any = c.after ? *c.after : *c.before;
        t.Row({TdN(std::to_string(c.id)), Td(c.name), "<td class=\"n\">" + side(c.before, value) + "</td>",
               "<td class=\"n\">" + side(c.after, value) + "</td>", "<td class=\"n\">" + side(c.before, worst) + "</td>",
               "<td class=\"n\">" + side(c.after, worst) + "</td>", TdN(std::to_string(any.threshold)),
               "<td class=\"n\">" + side(c.before, raw) + "</td>", "<td class=\"n\">" + side(c.after, raw) + "</td>",
               TdN(change)},
              c.Moved() ? "moved" : nullptr);
    }
    return h + t.Done();
}

// Warnings and errors share the LBA and Sectors columns but differ in the last two. A warning
// shows its time class letter and milliseconds; an error shows its letter and the error register
// in hex.
std::string BlocksTable(const std::vector<ReportBlock>& blocks, bool warnings) {
    if (warnings) {
        Table t({"LBA", "Sectors", "Class", "Time, ms"});
        for (const ReportBlock& b : blocks)
            t.Row({TdN(Num(b.lba)), TdN(std::to_string(b.sectors)), Td(std::string(1, b.letter)), TdN(std::to_string(b.ms))});
        return t.Done();
    }
    Table t({"LBA", "Sectors", "Letter", "Error register"});
    for (const ReportBlock& b : blocks)
        t.Row({TdN(Num(b.lba)), TdN(std::to_string(b.sectors)), Td(std::string(1, b.letter)), TdN(Hex2(b.error))});
    return t.Done();
}

std::string ScanPart(const DriveSession& s) {
    std::string h = "<h2>Surface scans</h2>\n";
    if (s.scans.empty()) return h + NotRun();
    // Scans are numbered from 1 in session order. RepairPart counts the same way, so its Scan
    // column matches these headings.
    int n = 0;
    for (const ScanRunRecord& r : s.scans) {
        h += "<h3>Scan " + std::to_string(++n) + ": " + E(r.operation) + ", LBA " + Num(r.startLba) + ".." +
             Num(r.endLba) + "</h3>\n";
        Facts f;
        auto fact = [&](const char* name, const std::string& value) { f.Add(name, value); };
        fact("Range", "LBA " + Num(r.startLba) + " to " + Num(r.endLba) + " (end not scanned), block " +
                          std::to_string(r.block) + " sectors");
        fact("Operation", r.operation + (r.longWrite ? " (WRITE LONG)" : ""));
        fact("Direction", r.direction);
        fact("Bad blocks", r.action + (r.defectoscope ? ", sector probe" : ""));
        fact("Time-out", std::to_string(r.timeoutMs) + " ms");
        fact("At the end", r.endAction);
        fact("Started", r.started);
        fact("Ended", r.ended + (r.interrupted ? " (interrupted)" : ""));
        fact("Duration", Duration(r.durationMs));
        fact("Sectors done", Num(r.sectorsDone) + " (" + DecimalSize(BytesOfSectors(static_cast<int64_t>(r.sectorsDone))) + ")");
        fact("Average speed", Fixed(r.averageMbs, 1) + " MB/s");
        fact("Results", r.results);
        h += f.Done();
        Table c({"Class", "Blocks"});
        // Exactly six time classes are listed, each labelled from classLabels with " ms" added.
        // Errors and warnings follow as rows of their own.
        for (size_t i = 0; i < 6; ++i) c.Row({Td(r.classLabels[i] + " ms"), TdN(std::to_string(r.classCounts[i]))});
        c.Row({"<td class=\"error\">Errors</td>", TdN(std::to_string(r.errorCount))});
        c.Row({Td("Warnings"), TdN(std::to_string(r.warningCount))});
        h += c.Done();
        h += "<p><b>Errors</b></p>\n";
        h += r.errors.empty() ? "<p>none</p>\n" : BlocksTable(r.errors, false);
        h += "<p><b>Warnings</b> (slow blocks logged)</p>\n";
        h += r.warnings.empty() ? "<p>none</p>\n" : BlocksTable(r.warnings, true);
        h += "<p>";
        // Each picture is included only when the scan produced its PNG, and its alt text names the
        // scan by number.
        if (!r.mapPng.empty()) h += Picture(r.mapPng, "Block map of scan " + std::to_string(n));
        if (!r.graphPng.empty()) h += Picture(r.graphPng, "Speed graph of scan " + std::to_string(n));
        h += "</p>\n";
    }
    return h;
}

std::string SeekPart(const DriveSession& s) {
    std::string h = "<h2>Seek tests</h2>\n";
    if (s.seeks.empty()) return h + NotRun();
    int n = 0;
    for (const SeekRunRecord& r : s.seeks) {
        h += "<h3>Seek test " + std::to_string(++n) + ": " + E(r.mode) + "</h3>\n";
        Facts f;
        auto fact = [&](const char* name, const std::string& value) { f.Add(name, value); };
        fact("Range", "LBA " + Num(r.startLba) + " to " + Num(r.endLba));
        fact("Time-out", std::to_string(r.timeoutMs) + " ms");
        fact("Started", r.started);
        fact("Ended", r.ended + (r.interrupted ? " (interrupted)" : ""));
        fact("Duration", Duration(r.durationMs));
        fact("Seeks", Num(r.seeks));
        fact("Average seek", Fixed(r.averageSeekMs, 2) + " ms");
        // Facts escapes its values, so the degree sign is the UTF-8 character itself, which
        // HtmlEscape keeps. An entity here would show up as literal text.
        if (r.temperatureStart) fact("Temperature at the start", std::to_string(*r.temperatureStart) + " \u00B0C");
        if (r.temperatureEnd) fact("Temperature at the end", std::to_string(*r.temperatureEnd) + " \u00B0C");
        fact("Errors", std::to_string(r.errorCount));
        // Results appear only when the seek run has any. The error table appears only when there
        // are errors, and it has no heading of its own.
        if (!r.results.empty()) fact("Results", r.results);
        h += f.Done();
        if (!r.errors.empty()) h += BlocksTable(r.errors, false);
    }
    return h;
}

std::string RepairPart(const DriveSession& s) {
    std::string h = "<h2>Remaps and erases</h2>\n";
    // With no scans the section says "not run"; with scans that made no repairs it says "none".
    if (s.scans.empty()) return h + NotRun();
    Table t({"Scan", "Kind", "LBA", "Sectors", "Outcome"});
    // n advances for every scan and rows only for repairs, so a scan without repairs still moves
    // the number on.
    int n = 0, rows = 0;
    for (const ScanRunRecord& r : s.scans) {
        ++n;
        for (const ReportRepair& x : r.repairs) {
            ++rows;
            t.Row({TdN(std::to_string(n)), Td(x.kind), TdN(Num(x.lba)), TdN(std::to_string(x.sectors)),
                   x.ok ? "<td class=\"good\">done</td>" : "<td class=\"error\">failed</td>"});
        }
    }
    return h + (rows == 0 ? std::string("<p>none</p>\n") : t.Done());
}

std::string LogPart(const DriveSession& s) {
    std::string h = "<h2>Event log</h2>\n";
    if (s.log.empty()) return h + NotRun();
    h += "<div class=\"log\">";
    for (const ReportLogLine& l : s.log) {
        // A line with neither time nor text stays blank instead of printing a lone " : ".
        const std::string line = (l.time.empty() && l.text.empty()) ? std::string() : E(l.time) + " : " + E(l.text);
        h += l.error ? "<span class=\"error\">" + line + "</span>\n" : line + "\n";
    }
    return h + "</div>\n";
}

}  // namespace

// Walks the text one character at a time. Bytes below 0x80 go through the switch; bytes from 0x80
// up are checked as the start of a UTF-8 sequence.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default:
                    // Carriage return is one of the control characters replaced, so "\r\n" becomes
                    // U+FFFD followed by a line feed.
                    if (c < 0x20 && c != '\t' && c != '\n') out += "\xEF\xBF\xBD";
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed sequence of 2 to 4 bytes (no overlong forms, no surrogates) is kept.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // Lead bytes C2–DF start a two-byte sequence, E0–EF three and F0–F4 four. C0, C1, F5 and
        // above, and a stray continuation byte all get length 0 and fail here, as does a sequence
        // cut short by the end of the text.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        // After E0 the next byte must be A0 or above, which rules out overlong forms. After ED it
        // must be below A0, which refuses the surrogates U+D800 to U+DFFF.
        if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
        // After F0 the next byte must be 90 or above, against overlong forms. After F4 it must be
        // below 90, so nothing above U+10FFFF passes.
        if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is replaced and scanning resumes at the next byte, so C0 AF gives
            // two U+FFFD, one for each byte.
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string SessionHtml(const DriveSession& s) {
    std::string title = "Drive report";
    // The title carries the model and serial only when a passport was read, and it is escaped like
    // any other text.
    if (s.passport) title += ": " + s.passport->model + " " + s.passport->serial;
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + E(title) +
                    "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    h += HeaderPart(s);
    h += PassportPart(s);
    h += SmartPart(s);
    h += ScanPart(s);
    h += SeekPart(s);
    h += RepairPart(s);
    h += LogPart(s);
    return h + "</body>\n</html>\n";
}

}  // namespace kvl
