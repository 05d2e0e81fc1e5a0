/*
 * Writes a DriveSession as JSON and reads it back. SessionJson builds an ordered object, so keys
 * come out in the order written, from small builders for each part; it adds a S.M.A.R.T.
 * comparison and base64 text for the PNG pictures. ParseSessionJson checks nesting depth, JSON
 * syntax, the format name and the format version in that order. It then walks the document with
 * Reader, whose lookups throw on a missing or mistyped key. The key names used by the builders and
 * by Reader must match, so a rename has to be made on both sides.
 */
#include "report/report_json.h"

#include <nlohmann/json.hpp>

#include "report/base64.h"

namespace kvl {

namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes JSON null, so the key is still written; Reader::Maybe requires the key
// to exist.
template <class T>
Json OrNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json PassportJson(const ReportPassport& p) {
    Json rows = Json::array();
    for (const PassportRow& r : p.rows) rows.push_back({{"label", r.label}, {"value", r.value}, {"remark", r.remark}});
    return {{"model", p.model}, {"serial", p.serial}, {"firmware", p.firmware}, {"sectors", p.sectors}, {"rows", rows}};
}

Json SnapshotJson(const SmartSnapshot& s) {
    Json attrs = Json::array();
    for (const ReportAttribute& a : s.attributes) {
        attrs.push_back({{"id", a.id}, {"name", a.name}, {"value", a.value}, {"worst", a.worst},
                         {"threshold", a.threshold}, {"raw", a.raw}, {"raw_text", a.rawText}});
    }
    return {{"time", s.time}, {"status", s.status}, {"temperature", OrNull(s.temperature)}, {"attributes", attrs}};
}

// A missing side still writes all three keys, as nulls, so before and after always have the same
// shape.
Json SideJson(const std::optional<ReportAttribute>& a) {
    if (!a) return {{"value", nullptr}, {"worst", nullptr}, {"raw", nullptr}};
    return {{"value", a->value}, {"worst", a->worst}, {"raw", a->raw}};
}

// The key names depend on the kind: warnings use "class" and "ms", errors "letter" and
// "error_register". Reader::Blocks must be given the same kind to read them back.
Json BlocksJson(const std::vector<ReportBlock>& blocks, bool warnings) {
    Json out = Json::array();
    for (const ReportBlock& b : blocks) {
        if (warnings) {
            out.push_back({{"lba", b.lba}, {"sectors", b.sectors}, {"class", std::string(1, b.letter)}, {"ms", b.ms}});
        } else {
            out.push_back({{"lba", b.lba}, {"sectors", b.sectors}, {"letter", std::string(1, b.letter)},
                           {"error_register", b.error}});
        }
    }
    return out;
}

Json ScanJson(const ScanRunRecord& r) {
    Json classes = Json::array();
    for (size_t i = 0; i < 6; ++i) {
        // Classes are numbered 1 to 6 here. The number is only written; Reader::Scan takes the
        // classes by position.
        classes.push_back({{"class", i + 1}, {"ms", r.classLabels[i]}, {"blocks", r.classCounts[i]}});
    }
    Json repairs = Json::array();
    for (const ReportRepair& x : r.repairs) {
        repairs.push_back({{"kind", x.kind}, {"lba", x.lba}, {"sectors", x.sectors}, {"ok", x.ok}});
    }
    // An empty PNG is written as null, and Reader::Png turns null back into an empty string, so
    // "no picture" survives the round trip.
    return {{"started", r.started},
            {"ended", r.ended},
            {"range", {{"start", r.startLba}, {"end", r.endLba}, {"block", r.block}}},
            {"operation", r.operation},
            {"direction", r.direction},
            {"action", r.action},
            {"end_action", r.endAction},
            {"timeout_ms", r.timeoutMs},
            {"defectoscope", r.defectoscope},
            {"long_write", r.longWrite},
            {"duration_ms", r.durationMs},
            {"sectors_done", r.sectorsDone},
            {"average_mb_s", r.averageMbs},
            {"interrupted", r.interrupted},
            {"classes", classes},
            {"errors_count", r.errorCount},
            {"warnings_count", r.warningCount},
            {"results", r.results},
            {"errors", BlocksJson(r.errors, false)},
            {"warnings", BlocksJson(r.warnings, true)},
            {"repairs", repairs},
            {"map_png", r.mapPng.empty() ? Json(nullptr) : Json(Base64Encode(r.mapPng))},
            {"graph_png", r.graphPng.empty() ? Json(nullptr) : Json(Base64Encode(r.graphPng))}};
}

Json SeekJson(const SeekRunRecord& r) {
    return {{"started", r.started},
            {"ended", r.ended},
            {"mode", r.mode},
            {"range", {{"start", r.startLba}, {"end", r.endLba}}},
            {"timeout_ms", r.timeoutMs},
            {"duration_ms", r.durationMs},
            {"seeks", r.seeks},
            {"average_seek_ms", r.averageSeekMs},
            {"errors_count", r.errorCount},
            {"errors", BlocksJson(r.errors, false)},
            {"temperature_start", OrNull(r.temperatureStart)},
            {"temperature_end", OrNull(r.temperatureEnd)},
            {"interrupted", r.interrupted},
            {"results", r.results}};
}

// Reading back: a missing or mistyped key throws, and the parse reports the path it was at.
struct Reader {
    // Holds the last key looked up. It is set before the check, so a throw names the key that was
    // missing or failed to convert.
    std::string where;

    const Json& At(const Json& j, const char* key) {
        where = key;
        // A value that is not an object is treated as missing the key.
        if (!j.is_object() || !j.contains(key)) throw std::runtime_error(std::string("no \"") + key + "\"");
        return j.at(key);
    }
    const Json& List(const Json& j, const char* key) {
        // An absent list is an error, not an empty list; an empty array is accepted.
        const Json& v = At(j, key);
        if (!v.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
        return v;
    }
    template <class T>
    T Get(const Json& j, const char* key) {
        // A value of the wrong JSON type makes get throw the library's type error, which
        // ParseSessionJson catches along with the errors thrown here.
        return At(j, key).template get<T>();
    }
    template <class T>
    std::optional<T> Maybe(const Json& j, const char* key) {
        // The key must exist even when its value is null; only null gives an empty optional.
        const Json& v = At(j, key);
        if (v.is_null()) return std::nullopt;
        return v.template get<T>();
    }
    // Null means no picture and gives an empty string. Any other value must be a string of padded
    // base64, or the report is refused.
    std::string Png(const Json& j, const char* key) {
        const Json& v = At(j, key);
        if (v.is_null()) return {};
        const std::optional<std::string> bytes = Base64Decode(v.get<std::string>());
        if (!bytes) throw std::runtime_error(std::string("\"") + key + "\" is not base64");
        return *bytes;
    }
    // Block letters are stored as one-character strings; an empty or longer string is an error
    // rather than being cut short.
    char Letter(const Json& j, const char* key) {
        const std::string s = Get<std::string>(j, key);
        if (s.size() != 1) throw std::runtime_error(std::string("\"") + key + "\" is not one letter");
        return s[0];
    }
    std::vector<ReportBlock> Blocks(const Json& j, const char* key, bool warnings) {
        std::vector<ReportBlock> out;
        for (const Json& b : List(j, key)) {
            ReportBlock r;
            r.lba = Get<int64_t>(b, "lba");
            r.sectors = Get<uint16_t>(b, "sectors");
            if (warnings) {
                r.letter = Letter(b, "class");
                r.ms = Get<int32_t>(b, "ms");
            } else {
                r.letter = Letter(b, "letter");
                r.error = Get<uint8_t>(b, "error_register");
            }
            out.push_back(r);
        }
        return out;
    }
    SmartSnapshot Snapshot(const Json& j) {
        SmartSnapshot s;
        s.time = Get<std::string>(j, "time");
        s.status = Get<std::string>(j, "status");
        s.temperature = Maybe<int>(j, "temperature");
        for (const Json& a : List(j, "attributes")) {
            // Braced initialisation fills ReportAttribute in member order, so these seven reads
            // must stay in that order.
            s.attributes.push_back({Get<uint8_t>(a, "id"), Get<std::string>(a, "name"), Get<uint8_t>(a, "value"),
                                    Get<uint8_t>(a, "worst"), Get<uint8_t>(a, "threshold"), Get<uint64_t>(a, "raw"),
                                    Get<std::string>(a, "raw_text")});
        }
        return s;
    }
    ScanRunRecord Scan(const Json& j) {
        ScanRunRecord r;
        r.started = Get<std::string>(j, "started");
        r.ended = Get<std::string>(j, "ended");
        // range is a nested object holding start, end and, for scans, block.
        const Json& range = At(j, "range");
        r.startLba = Get<int64_t>(range, "start");
        r.endLba = Get<int64_t>(range, "end");
        r.block = Get<uint16_t>(range, "block");
        r.operation = Get<std::string>(j, "operation");
        r.direction = Get<std::string>(j, "direction");
        r.action = Get<std::string>(j, "action");
        r.endAction = Get<std::string>(j, "end_action");
        r.timeoutMs = Get<uint32_t>(j, "timeout_ms");
        r.defectoscope = Get<bool>(j, "defectoscope");
        r.longWrite = Get<bool>(j, "long_write");
        r.durationMs = Get<int64_t>(j, "duration_ms");
        r.sectorsDone = Get<uint64_t>(j, "sectors_done");
        r.averageMbs = Get<double>(j, "average_mb_s");
        r.interrupted = Get<bool>(j, "interrupted");
        const Json& classes = At(j, "classes");
        // The classes are read by position, so exactly six are required. The "class" numbers
        // written beside them are not read.
        if (!classes.is_array() || classes.size() != 6) throw std::runtime_error("\"classes\" is not six classes");
        for (size_t i = 0; i < 6; ++i) {
            r.classLabels[i] = Get<std::string>(classes[i], "ms");
            r.classCounts[i] = Get<uint32_t>(classes[i], "blocks");
        }
        // Counts are read as stored, not recomputed from the error and warning lists read next.
        r.errorCount = Get<uint32_t>(j, "errors_count");
        r.warningCount = Get<uint32_t>(j, "warnings_count");
        r.results = Get<std::string>(j, "results");
        r.errors = Blocks(j, "errors", false);
        r.warnings = Blocks(j, "warnings", true);
        for (const Json& x : List(j, "repairs")) {
            r.repairs.push_back({Get<std::string>(x, "kind"), Get<int64_t>(x, "lba"), Get<uint16_t>(x, "sectors"),
                                 Get<bool>(x, "ok")});
        }
        r.mapPng = Png(j, "map_png");
        r.graphPng = Png(j, "graph_png");
        return r;
    }
    SeekRunRecord Seek(const Json& j) {
        SeekRunRecord r;
        r.started = Get<std::string>(j, "started");
        r.ended = Get<std::string>(j, "ended");
        r.mode = Get<std::string>(j, "mode");
        const Json& range = At(j, "range");
        r.startLba = Get<int64_t>(range, "start");
        r.endLba = Get<int64_t>(range, "end");
        r.timeoutMs = Get<uint32_t>(j, "timeout_ms");
        r.durationMs = Get<int64_t>(j, "duration_ms");
        r.seeks = Get<uint64_t>(j, "seeks");
        r.averageSeekMs = Get<double>(j, "average_seek_ms");
        r.errorCount = Get<uint32_t>(j, "errors_count");
        r.errors = Blocks(j, "errors", false);
        r.temperatureStart = Maybe<int>(j, "temperature_start");
        r.temperatureEnd = Maybe<int>(j, "temperature_end");
        r.interrupted = Get<bool>(j, "interrupted");
        r.results = Get<std::string>(j, "results");
        return r;
    }
};

}  // namespace

// The comparison is derived again from the snapshots on each write; ParseSessionJson does not read
// it back.
std::string SessionJson(const DriveSession& s) {
    Json comparison = Json::array();
    for (const AttributeChange& c : CompareSmart(s)) {
        comparison.push_back({{"id", c.id},
                              {"name", c.name},
                              {"before", SideJson(c.before)},
                              {"after", SideJson(c.after)},
                              {"moved", c.Moved()},
                              {"reallocation_counter", IsReallocationCounter(c.id)}});
    }
    Json scans = Json::array();
    for (const ScanRunRecord& r : s.scans) scans.push_back(ScanJson(r));
    Json seeks = Json::array();
    for (const SeekRunRecord& r : s.seeks) seeks.push_back(SeekJson(r));
    Json log = Json::array();
    for (const ReportLogLine& l : s.log) log.push_back({{"time", l.time}, {"text", l.text}, {"error", l.error}});
    const Json j = {
        {"format", kReportFormat},
        {"format_version", kReportFormatVersion},
        {"program", s.version},
        {"created", s.created},
        {"access", {{"kind", s.access.kind}, {"detail", s.access.detail}}},
        {"passport", s.passport ? PassportJson(*s.passport) : Json(nullptr)},
        {"smart",
         {{"before", s.smartBefore ? SnapshotJson(*s.smartBefore) : Json(nullptr)},
          {"after", s.smartAfter ? SnapshotJson(*s.smartAfter) : Json(nullptr)},
          {"comparison", comparison}}},
        {"scans", scans},
        {"seeks", seeks},
        {"log", log},
    };
    // Indents by two spaces and keeps non-ASCII text as UTF-8. Invalid UTF-8 in a string is
    // replaced by U+FFFD instead of making dump throw, and a final newline ends the text.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ParseSessionJson(const std::string& text, DriveSession& out, std::string& error) {
    // A report is a few levels deep; a document nested far deeper is refused while it is parsed,
    // before a copy or the end of a value nested that deep can use up the stack.
    bool tooDeep = false;
    // Once the limit is passed, returning false tells the parser to drop values from that point
    // on, so the deep part is never built.
    const Json::parser_callback_t depthCheck = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if (depth > kReportMaxDepth &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    // With exceptions off, a syntax error yields a discarded value instead of a throw. The depth
    // flag is tested first so that a document refused for depth gets its own message.
    const Json j = Json::parse(text, depthCheck, false);
    if (tooDeep) {
        error = "nested deeper than " + std::to_string(kReportMaxDepth) + " levels: not a drive report";
        return false;
    }
    if (j.is_discarded()) {
        error = "not a complete JSON document (cut short or not JSON)";
        return false;
    }
    // contains is checked before operator[], which must not be used with a missing key on a const
    // object.
    if (!j.is_object() || !j.contains("format") || j["format"] != kReportFormat) {
        error = "not a drive report of this program (no \"format\": \"" + std::string(kReportFormat) + "\")";
        return false;
    }
    if (!j.contains("format_version") || !j["format_version"].is_number_integer() ||
        j["format_version"].get<int64_t>() != kReportFormatVersion) {
        // The message shows the version found, as JSON text, or "none" when the key is absent.
        const std::string v = j.contains("format_version") ? j["format_version"].dump() : "none";
        error = "a drive report of another format version (" + v + "); this program reads version " +
                std::to_string(kReportFormatVersion);
        return false;
    }
    Reader r;
    // Reading goes into a local session, so out stays unchanged on any failure and is replaced
    // only by the move at the end.
    DriveSession s;
    try {
        s.version = r.Get<std::string>(j, "program");
        s.created = r.Get<std::string>(j, "created");
        const Json& access = r.At(j, "access");
        s.access.kind = r.Get<std::string>(access, "kind");
        s.access.detail = r.Get<std::string>(access, "detail");
        // A null passport means none was read; otherwise every passport key must be present.
        const Json& p = r.At(j, "passport");
        if (!p.is_null()) {
            ReportPassport rp;
            rp.model = r.Get<std::string>(p, "model");
            rp.serial = r.Get<std::string>(p, "serial");
            rp.firmware = r.Get<std::string>(p, "firmware");
            rp.sectors = r.Get<int64_t>(p, "sectors");
            for (const Json& row : r.List(p, "rows")) {
                rp.rows.push_back({r.Get<std::string>(row, "label"), r.Get<std::string>(row, "value"),
                                   r.Get<std::string>(row, "remark")});
            }
            s.passport = rp;
        }
        const Json& smart = r.At(j, "smart");
        // Each snapshot may be null, but both keys must exist.
        if (const Json& b = r.At(smart, "before"); !b.is_null()) s.smartBefore = r.Snapshot(b);
        if (const Json& a = r.At(smart, "after"); !a.is_null()) s.smartAfter = r.Snapshot(a);
        for (const Json& x : r.List(j, "scans")) s.scans.push_back(r.Scan(x));
        for (const Json& x : r.List(j, "seeks")) s.seeks.push_back(r.Seek(x));
        for (const Json& l : r.List(j, "log")) {
            s.log.push_back({r.Get<std::string>(l, "time"), r.Get<std::string>(l, "text"), r.Get<bool>(l, "error")});
        }
    } catch (const std::exception& e) {
        // where names the last key looked up, which tells the user at which key the reading
        // failed.
        error = std::string("a damaged drive report: ") + e.what() + " (at \"" + r.where + "\")";
        return false;
    }
    out = std::move(s);
    return true;
}

}  // namespace kvl
