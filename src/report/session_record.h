#pragma once
// What happened in one drive session, as the drive report tells it: the drive's passport, the
// S.M.A.R.T. table read before the first test and after the last one, every scan and seek run
// with its results, the remaps and erases, the event log, the program's version, the access path
// and the date. The window and the command line fill it; the HTML and JSON writers read it.
// Only what was measured is kept: a part never filled is reported as not run.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.h"
#include "identify/passport.h"
#include "smart/smart.h"

namespace kvl {

class ScanSession;
class SeekSession;

// "2026-12-13 09:41:07".
std::string ReportTimeText(const LocalDateTime& t);
// The file name a report is proposed under: the drive's model and serial and the time,
// "MODEL_SERIAL_YYYYMMDD-HHMM.html", with spaces as '_' and what a file name cannot hold dropped;
// "report_YYYYMMDD-HHMM.html" before a passport was read.
std::string ProposedReportName(std::string_view model, std::string_view serial, const LocalDateTime& t);

// How the drive was reached: "virtual drive" (detail: the profile), "ports" (the channel's
// ports), "pass-through" (the disk device).
struct ReportAccess {
    std::string kind = "virtual drive";
    std::string detail;
};

struct ReportPassport {
    std::string model, serial, firmware;
    int64_t sectors = 0;
    std::vector<PassportRow> rows;
};

struct ReportAttribute {
    uint8_t id = 0;
    std::string name;
    uint8_t value = 0, worst = 0, threshold = 0;
    uint64_t raw = 0;  // all 48 bits
    std::string rawText;
};

struct SmartSnapshot {
    std::string time;
    std::string status;  // "GOOD", "BAD", "Unknown"
    std::optional<int> temperature;
    std::vector<ReportAttribute> attributes;
};

// A block the run reported: an error (its map letter and error register) or a warning (its class
// letter and time in ms).
struct ReportBlock {
    int64_t lba = 0;
    uint16_t sectors = 0;
    char letter = 'T';
    uint8_t error = 0;
    int32_t ms = 0;
};

// A remap or erase the run did: the sectors it wrote and whether the drive took them.
struct ReportRepair {
    std::string kind;  // "remap" or "erase"
    int64_t lba = 0;
    uint16_t sectors = 0;
    bool ok = false;
};

struct ScanRunRecord {
    std::string started, ended;
    int64_t startLba = 0, endLba = 0;
    uint16_t block = 0;
    std::string operation, direction, action, endAction;
    uint32_t timeoutMs = 0;
    bool defectoscope = false, longWrite = false;
    int64_t durationMs = 0;
    uint64_t sectorsDone = 0;
    double averageMbs = 0;
    bool interrupted = false;
    std::array<std::string, 6> classLabels;  // "<5", ..., ">600"
    std::array<uint32_t, 6> classCounts{};
    uint32_t errorCount = 0, warningCount = 0;
    std::string results;
    std::vector<ReportBlock> errors, warnings;
    std::vector<ReportRepair> repairs;
    std::string mapPng, graphPng;  // PNG bytes: the map's summary picture, the speed graph
};

// A seek test run, filled by the seek test's front ends.
struct SeekRunRecord {
    std::string started, ended;
    std::string mode;  // "seek", "verify", "read", "read-write"
    int64_t startLba = 0, endLba = 0;
    uint32_t timeoutMs = 0;
    int64_t durationMs = 0;
    uint64_t seeks = 0;
    double averageSeekMs = 0;
    uint32_t errorCount = 0;
    std::vector<ReportBlock> errors;
    std::optional<int> temperatureStart, temperatureEnd;
    bool interrupted = false;
    std::string results;
};

struct ReportLogLine {
    std::string time, text;
    bool error = false;
};

struct DriveSession {
    std::string version;
    std::string created;
    ReportAccess access;
    std::optional<ReportPassport> passport;
    std::optional<SmartSnapshot> smartBefore, smartAfter;
    std::vector<ScanRunRecord> scans;
    std::vector<SeekRunRecord> seeks;
    std::vector<ReportLogLine> log;
};

// One attribute in both reads; a side without it is empty.
struct AttributeChange {
    uint8_t id = 0;
    std::string name;
    std::optional<ReportAttribute> before, after;
    bool Moved() const;
};
// Every attribute of either read, in the order of the first read, then the new ones of the second.
std::vector<AttributeChange> CompareSmart(const DriveSession& s);
// The counters of reallocation: reallocated (5), reallocation events (196), pending (197),
// off-line uncorrectable (198).
bool IsReallocationCounter(uint8_t id);

// The pieces taken from the program's records.
ReportPassport PassportOf(const PassportState& st);
// Null when the state holds no drive read.
std::optional<SmartSnapshot> SnapshotOf(const SmartState& st, const std::string& time);
// The run's wall-clock facts the scan and seek tests do not keep themselves.
struct TestRunTimes {
    std::string started, ended;
    int64_t durationMs = 0;
    bool interrupted = false;
};
// A run that ended: the session's options, counters, blocks, repairs and pictures.
ScanRunRecord ScanRunOf(const ScanSession& s, const TestRunTimes& t);
// A seek test whose worker has ended: its range, mode, passes, average, temperatures and the
// failure with its LBA.
SeekRunRecord SeekRunOf(const SeekSession& s, const TestRunTimes& t);

// Keeps the record as a session goes: a S.M.A.R.T. read before any test is the "before" read;
// one after a test is the "after" read until another test ends.
class SessionRecorder {
public:
    DriveSession& Record() { return record_; }
    const DriveSession& Record() const { return record_; }
    void SmartRead(SmartSnapshot snapshot);
    void ScanEnded(ScanRunRecord run);
    void SeekEnded(SeekRunRecord run);
    bool AnyTestRun() const { return !record_.scans.empty() || !record_.seeks.empty(); }

private:
    DriveSession record_;
};

}  // namespace kvl
