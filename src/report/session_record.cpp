/*
 * Builds the drive report's record from the program's live state and keeps that record as a
 * session goes on. Helper functions turn enums into the report's words and trim the passport's
 * strings. SnapshotOf turns S.M.A.R.T. state into a snapshot, and ScanRunOf and SeekRunOf copy an
 * ended test into a run record with its averages, labels, blocks and pictures. CompareSmart pairs
 * the before and after snapshots by attribute id. SessionRecorder files a S.M.A.R.T. read as
 * "before" or "after" by whether any run is recorded yet, and drops the "after" read each time a
 * run ends, so its calls must come in the order the events happened.
 */
#include "report/session_record.h"

#include <algorithm>
#include <cstdio>

#include "ata/command_result.h"
#include "base/file_name_filter.h"
#include "scan/map_picture.h"
#include "scan/scan_session.h"
#include "scan/scan_stats.h"
#include "seek/seek_session.h"

namespace kvl {

namespace {

// Only spaces are stripped, from both ends; an empty or all-space string gives empty, and "
// ST1000 " gives "ST1000".
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Any operation that is neither Verify nor Read is named "write".
const char* OpName(ScanOp op) { return op == ScanOp::Verify ? "verify" : op == ScanOp::Read ? "read" : "write"; }

const char* DirectionName(ScanDirection d) {
    switch (d) {
        case ScanDirection::Forward: return "forward";
        case ScanDirection::Reverse: return "reverse";
        case ScanDirection::Random: return "random";
        case ScanDirection::Butterfly: return "butterfly";
    }
    // A value outside the listed enumerators falls through to the first name, as in the other name
    // functions here.
    return "forward";
}

const char* ActionName(BadBlockAction a) {
    switch (a) {
        case BadBlockAction::Ignore: return "ignore";
        case BadBlockAction::Remap: return "remap";
        case BadBlockAction::Erase: return "erase";
        case BadBlockAction::Restore: return "restore";
    }
    return "ignore";
}

const char* EndActionName(EndAction a) {
    switch (a) {
        case EndAction::EndOfTest: return "end";
        case EndAction::StopSpindle: return "stop spindle";
        case EndAction::LoopTest: return "loop";
        case EndAction::PowerOff: return "power off";
    }
    return "end";
}

// Brace order follows ReportBlock's field order: lba, sectors, letter, error, ms.
ReportBlock BlockOf(const BadBlockRecord& b) { return {b.lba, b.sectors, b.letter, b.error, b.ms}; }

// A template so both ScanRunRecord and SeekRunRecord, which share these four field names, can take
// the times.
template <class Run>
void TakeTimes(Run& r, const TestRunTimes& t) {
    r.started = t.started;
    r.ended = t.ended;
    r.durationMs = t.durationMs;
    r.interrupted = t.interrupted;
}

const char* SeekModeName(SeekMode m) {
    switch (m) {
        case SeekMode::Seek: return "seek";
        case SeekMode::Verify: return "verify";
        case SeekMode::Read: return "read";
        case SeekMode::Bad: return "read-write";
    }
    return "seek";
}

// As the temperature display reads it: the raw value's low byte, signed.
std::optional<int> Celsius(int32_t raw) {
    // A negative raw gives no temperature; otherwise raw 0x1E2D reads as 0x2D, that is 45, and a
    // low byte of 0xF6 reads as -10.
    if (raw < 0) return std::nullopt;
    return static_cast<int8_t>(static_cast<uint8_t>(raw));
}

}  // namespace

std::string ReportTimeText(const LocalDateTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string ProposedReportName(std::string_view model, std::string_view serial, const LocalDateTime& t) {
    // Each part is filtered, its spaces become '_', and leading and trailing '_' are cut, so " WDC
    // WD10 " gives "WDC_WD10" if the filter keeps it whole; an all-'_' part gives empty.
    auto part = [](std::string_view text) {
        std::string out = FilterFileName(text);
        std::replace(out.begin(), out.end(), ' ', '_');
        const size_t first = out.find_first_not_of('_'), last = out.find_last_not_of('_');
        return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
    };
    std::string name = part(model);
    // The '_' joiner is added only after a non-empty model, so with no model the name is the
    // serial alone.
    if (const std::string s = part(serial); !s.empty()) name += (name.empty() ? "" : "_") + s;
    if (name.empty() || name == "." || name == "..") name = "report";
    char stamp[24];
    // The stamp "_YYYYMMDD-HHMM.html" is 19 characters, within the 24-byte buffer for four-digit
    // years.
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d-%02d%02d.html", t.year, t.month, t.day, t.hour, t.minute);
    return name + stamp;
}

// With a side missing, the attribute moved only if exactly one side is present, so two empty sides
// give false; the threshold and name are not compared.
bool AttributeChange::Moved() const {
    if (!before || !after) return before.has_value() != after.has_value();
    return before->value != after->value || before->worst != after->worst || before->raw != after->raw;
}

bool IsReallocationCounter(uint8_t id) { return id == 5 || id == 196 || id == 197 || id == 198; }

std::vector<AttributeChange> CompareSmart(const DriveSession& s) {
    std::vector<AttributeChange> out;
    // A linear search by id: the first time an id is seen, it is appended with both sides empty,
    // which gives the order of the first read and then the new ids of the second. An id repeated
    // within one read overwrites that side.
    auto slot = [&](const ReportAttribute& a) -> AttributeChange& {
        for (AttributeChange& c : out) {
            if (c.id == a.id) return c;
        }
        out.push_back({a.id, a.name, std::nullopt, std::nullopt});
        return out.back();
    };
    if (s.smartBefore) {
        for (const ReportAttribute& a : s.smartBefore->attributes) slot(a).before = a;
    }
    if (s.smartAfter) {
        for (const ReportAttribute& a : s.smartAfter->attributes) slot(a).after = a;
    }
    return out;
}

ReportPassport PassportOf(const PassportState& st) {
    ReportPassport p;
    p.model = Trimmed(st.passport.Model);
    p.serial = Trimmed(st.passport.Serial);
    p.firmware = Trimmed(st.passport.Firmware);
    p.sectors = st.passport.MaxLba;
    p.rows = st.rows;
    return p;
}

std::optional<SmartSnapshot> SnapshotOf(const SmartState& st, const std::string& time) {
    // A state whose health is known but that has no rows still gives a snapshot, with an empty
    // attribute list.
    if (st.rows.empty() && st.health == SmartHealth::Unknown) return std::nullopt;
    SmartSnapshot s;
    s.time = time;
    s.status = st.health == SmartHealth::Good ? "GOOD" : st.health == SmartHealth::Bad ? "BAD" : "Unknown";
    s.temperature = st.temperature;
    for (const SmartAttributeRow& r : st.rows) {
        s.attributes.push_back({r.id, r.name, r.value, r.worst, r.threshold, r.raw48, r.rawText});
    }
    return s;
}

ScanRunRecord ScanRunOf(const ScanSession& s, const TestRunTimes& t) {
    const ScanState& st = s.state;
    ScanRunRecord r;
    TakeTimes(r, t);
    r.startLba = s.mapFrame.StartLba;
    r.endLba = s.mapFrame.EndLba;
    r.block = s.mapFrame.BlockSize;
    r.operation = OpName(st.Op);
    r.direction = DirectionName(st.Direction);
    r.action = ActionName(s.options.Action);
    r.endAction = EndActionName(s.options.AtEnd);
    r.timeoutMs = st.TimeoutMs;
    r.defectoscope = st.DefectoscopeOn;
    r.longWrite = st.LongWriteOn;
    r.sectorsDone = st.SectorsDone;
    // Sectors are taken as 512 bytes. For example, 2,000,000 sectors in 10,000 ms give 1,024 MB
    // over 10 s, or 102.4 MB/s; a zero duration gives 0.
    const double seconds = static_cast<double>(t.durationMs) / 1000.0;
    r.averageMbs = seconds > 0 ? static_cast<double>(st.SectorsDone) * 512.0 / 1e6 / seconds : 0.0;
    for (size_t i = 0; i < 6; ++i) {
        // The first five labels are "<" plus their bound, and the sixth reuses the fifth bound
        // with ">", so a fifth bound of "600" gives "<600" and ">600".
        r.classLabels[i] = i < 5 ? "<" + s.bounds.Labels[i] : ">" + s.bounds.Labels[4];
        r.classCounts[i] = st.Counters.ClassCount[i];
    }
    r.errorCount = st.Counters.ErrorCount;
    r.warningCount = st.Counters.WarningCount;
    r.results = ResultText(st.Counters);
    for (const BadBlockRecord& b : s.badBlocks.All()) r.errors.push_back(BlockOf(b));
    for (const BadBlockRecord& b : s.warnedBlocks.All()) r.warnings.push_back(BlockOf(b));
    for (const RepairRecord& x : s.repairs.All()) {
        // Any repair action other than Erase is named "remap".
        r.repairs.push_back({x.action == BadBlockAction::Erase ? "erase" : "remap", x.lba, x.sectors, x.ok});
    }
    // The map picture is made only when the map holds cells; the speed graph's picture is always
    // made.
    if (s.map.Size() > 0) r.mapPng = MapPicture(s.map).PngBytes();
    r.graphPng = s.graph.LabelledPicture().PngBytes();
    return r;
}

SeekRunRecord SeekRunOf(const SeekSession& s, const TestRunTimes& t) {
    const SeekState& st = s.state;
    SeekRunRecord r;
    TakeTimes(r, t);
    r.mode = SeekModeName(st.Mode);
    r.startLba = st.SeekStartLba;
    r.endLba = st.SeekEndLba;
    // The timeout is read from the session's controls when the record is made, not from the seek
    // state.
    r.timeoutMs = static_cast<uint32_t>(s.controls.timeoutMs.load());
    r.seeks = st.Passes;
    // AverageSum is in 0.1 ms units.
    r.averageSeekMs = st.Passes == 0 ? 0.0 : static_cast<double>(st.AverageSum) / static_cast<double>(st.Passes) / 10.0;
    r.temperatureStart = Celsius(st.SeekStartTemperature);
    r.temperatureEnd = Celsius(st.SeekLastTemperature);
    if (st.SeekFailure != 0) {
        // As the failure's log line tells it; a time-out has no error register.
        const uint8_t error = st.SeekFailure == 1 ? uint8_t{0} : st.SeekError;
        const std::string lba = " (LBA " + std::to_string(st.SeekLba) + ")";
        r.errorCount = 1;
        // The failure is kept as a one-sector error block at the failing LBA with no time.
        r.errors.push_back({st.SeekLba, 1, ErrorLetter(error), error, 0});
        if (st.SeekFailure == 1) {
            r.results = "Seek timeout error!" + lba;
        } else if (st.Mode == SeekMode::Bad && error == 0x04) {
            r.results = "This disk not supported long-writing!";
        } else {
            r.results = "Seek unknown error!" + lba + ErrorText(error);
        }
    } else {
        r.results = "no errors";
    }
    return r;
}

void SessionRecorder::SmartRead(SmartSnapshot snapshot) {
    // A read after any run replaces the earlier "after" read, so the last read since the last run
    // is the one kept.
    if (AnyTestRun()) {
        record_.smartAfter = std::move(snapshot);
    } else {
        record_.smartBefore = std::move(snapshot);
    }
}

void SessionRecorder::ScanEnded(ScanRunRecord run) {
    record_.scans.push_back(std::move(run));
    record_.smartAfter.reset();  // a read before this run is not "after the last test"
}

void SessionRecorder::SeekEnded(SeekRunRecord run) {
    record_.seeks.push_back(std::move(run));
    record_.smartAfter.reset();
}

}  // namespace kvl
