// report: one drive session as a document — S.M.A.R.T. before, a scan, S.M.A.R.T. after — written
// as a self-contained HTML page and, if asked, as JSON; or a saved JSON rendered again.
#include <cstdio>
#include <optional>

#include "base/log_model.h"
#include "base/random.h"
#include "base/sector_file.h"
#include "channel/channel_owner.h"
#include "cli/cmd_scan.h"
#include "cli/commands.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/session_record.h"
#include "shell/program_title.h"
#include "smart/smart.h"

namespace kvl::cli {

namespace {

// Printed to out on -h or --help, and to err when --out is missing.
const char kUsage[] =
    "Usage: korvelin-cli [access options] report --out FILE.html [--json FILE] [SCAN OPTIONS...]\n"
    "       korvelin-cli report --from SESSION.json --out FILE.html [--json FILE]\n"
    "\n"
    "Reads the passport and S.M.A.R.T., runs a scan with the scan options (every option of\n"
    "'scan', see scan --help; verify by default), reads S.M.A.R.T. again and writes the drive\n"
    "report: passport, S.M.A.R.T. before and after with the changes, the scan's results, map\n"
    "and speed graph, remaps and erases, and the event log.\n"
    "  --out FILE       the report as one HTML page (pictures inside, readable offline)\n"
    "  --json FILE      the same report as JSON, for scripts (and for --from)\n"
    "  --from FILE      render a report saved with --json again; touches no drive\n"
    "Exit status: the scan's (0 no errors, 1 errors found or no drive, 2 refused before it\n"
    "started, 130 interrupted); 2 when a report file cannot be written or read.\n";

// Upper-case hex with no prefix or padding; for example, 0x1F0 gives "1F0".
std::string Hex(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// Describes the access path for the report. A mode outside the three cases gives an empty entry.
ReportAccess AccessOf(const AccessOptions& o) {
    switch (o.mode) {
        case AccessMode::Sim:
            return {"virtual drive", o.profile.empty() ? "default profile" : "profile " + o.profile};
        case AccessMode::Ports:
            // For example, base 0x1F0, control 0x3F6 on the master gives "1F0/3F6, master".
            return {"ports", Hex(o.base) + "/" + Hex(o.ctrl) + (o.slave ? ", slave" : ", master")};
        case AccessMode::Device:
            return {"pass-through", o.device + (o.pio ? " (PIO)" : "")};
    }
    return {};
}

// The log lines go on to the terminal and into the report's copy, with their times.
class TeeLog : public EventLog {
public:
    // Each line goes to first and then to second, in that order. Both are held by reference and
    // must outlive the tee.
    TeeLog(EventLog& first, EventLog& second) : first_(first), second_(second) {}
    void AddLogLine(std::string_view text, bool replaceLast, int kind) override {
        first_.AddLogLine(text, replaceLast, kind);
        second_.AddLogLine(text, replaceLast, kind);
    }

private:
    EventLog& first_;
    EventLog& second_;
};

// RunScanCommand calls BeforeStart just before the scan starts and AfterScan once it has ended.
// Both write into the SessionRecorder that RunReport turns into the report.
class ReportHooks : public ScanCommandHooks {
public:
    ReportHooks(AtaContext& a, SessionRecorder& rec, TimeSource& time) : a_(a), rec_(rec), time_(time) {}

    void BeforeStart(const PassportState& ps) override {
        // Lets RunReport tell whether the drive was reached at all.
        started = true;
        passport_ = ps;  // the same drive: the S.M.A.R.T. read's passport refresh announces nothing new
        rec_.Record().passport = PassportOf(ps);
        // This is the "before" S.M.A.R.T. read; RunReport calls ReadSmart again for "after".
        ReadSmart();
    }
    void AfterScan(const ScanSession& s, const ScanRunFacts& f) override {
        scanned = true;
        TestRunTimes t;
        // The scan's wall-clock times are stored as local time text.
        t.started = ReportTimeText(Local(f.started));
        t.ended = ReportTimeText(Local(f.ended));
        t.durationMs = f.elapsedMs;
        t.interrupted = f.interrupted;
        rec_.ScanEnded(ScanRunOf(s, t));
    }
    // smart_ is reset before each read, so the second read starts fresh. A snapshot is recorded
    // only when SmartBtnClick ran and SnapshotOf yields one, and it is stamped with the current
    // time.
    void ReadSmart() {
        PassportContext pc{a_, passport_, passportOptions_};
        SmartContext c{pc, smart_, smartOptions_};
        smart_ = SmartState{};
        if (!SmartBtnClick(c).Ran()) return;
        if (auto snap = SnapshotOf(smart_, ReportTimeText(time_.Now()))) rec_.SmartRead(std::move(*snap));
    }

    bool started = false, scanned = false;

private:
    // Turns a time point into calendar fields. tm_year counts from 1900 and tm_mon from 0, hence
    // the +1900 and +1; the result of localtime_r is not checked.
    static LocalDateTime Local(std::chrono::system_clock::time_point t) {
        const std::time_t tt = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }

    AtaContext& a_;
    SessionRecorder& rec_;
    TimeSource& time_;
    PassportState passport_;
    PassportOptions passportOptions_;
    SmartState smart_;
    SmartOptions smartOptions_{false};  // no S.M.A.R.T. file beside the report
};

// False after a line that names the file and why it could not be written.
bool WriteFile(CliContext& c, const std::string& path, const std::string& text) {
    // An empty reason means the file was written.
    const std::string why = WriteSavedFile(path, text);
    if (why.empty()) return true;
    std::fprintf(c.err, "report: cannot write %s\n", SavedFileMessage(path, why).c_str());
    return false;
}

// Writes the HTML first and then the JSON. Both are tried even if the HTML fails, and the success
// line is printed only when every file was written.
int WriteReport(CliContext& c, const DriveSession& s, const std::string& html, const std::optional<std::string>& json) {
    int status = kExitOk;
    if (!WriteFile(c, html, SessionHtml(s))) status = kExitUsage;
    if (json && !WriteFile(c, *json, SessionJson(s))) status = kExitUsage;
    if (status == kExitOk) std::fprintf(c.out, "Report written to %s\n", PrintablePath(html).c_str());
    return status;
}

}  // namespace

int RunReport(CliContext& c, const CommandArgs& args) {
    // A file option given with an empty name is refused, not taken as absent.
    std::optional<std::string> html, json, from;
    CommandArgs scanArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& k = args[i];
        // Chooses which optional a file option fills; null marks an argument meant for the scan.
        std::optional<std::string>* target = k == "--out" ? &html : k == "--json" ? &json : k == "--from" ? &from : nullptr;
        // Help is checked on every argument not taken as a file name. For example, "--out --help"
        // takes --help as the file.
        if (k == "-h" || k == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        }
        if (!target) {
            // Scan options are passed on unchecked; RunScanCommand judges them.
            scanArgs.push_back(k);
            continue;
        }
        // A file option at the end of the list has no name to take.
        if (i + 1 >= args.size()) {
            std::fprintf(c.err, "report: %s needs a file\n", k.c_str());
            return kExitUsage;
        }
        if (args[i + 1].empty()) {
            std::fprintf(c.err, "report: %s needs a file, not an empty name\n", k.c_str());
            return kExitUsage;
        }
        *target = args[++i];
    }
    if (!html) {
        std::fprintf(c.err, "report: --out FILE.html is needed\n");
        std::fputs(kUsage, c.err);
        return kExitUsage;
    }

    // Rendering a saved session touches no drive, so scan options are refused here.
    if (from) {
        if (!scanArgs.empty()) {
            std::fprintf(c.err, "report: --from renders a saved report; %s is a scan option\n", scanArgs[0].c_str());
            return kExitUsage;
        }
        std::string text;
        // The read is bounded by kReportMaxBytes.
        const std::string why = ReadSavedFile(*from, kReportMaxBytes, text);
        if (!why.empty()) {
            std::fprintf(c.err, "report: cannot read %s\n", SavedFileMessage(*from, why).c_str());
            return kExitUsage;
        }
        DriveSession s;
        std::string error;
        if (!ParseSessionJson(text, s, error)) {
            std::fprintf(c.err, "report: %s\n", SavedFileMessage(*from, error).c_str());
            return kExitUsage;
        }
        return WriteReport(c, s, *html, json);
    }

    SystemTimeSource time;
    SessionRecorder rec;
    // A reference into the recorder: the hooks fill in the passport, the S.M.A.R.T. reads and the
    // scan on this same record.
    DriveSession& s = rec.Record();
    s.version = kProgramTitle;
    s.created = ReportTimeText(time.Now());
    s.access = AccessOf(c.options);

    LogModel logCopy(time);
    EventLog* printing = c.ata.log;
    // Every line still reaches the terminal, and logCopy keeps it with its time for the report's
    // event log.
    TeeLog tee(*printing, logCopy);
    c.ata.log = &tee;
    ReportHooks hooks(c.ata, rec, time);
    ChannelOwner coord;
    Random random;
    const int status = RunScanCommand(c.ata, coord, random, scanArgs, c.out, c.err, &hooks);
    // The "after" S.M.A.R.T. read happens only when AfterScan ran, that is, when the scan actually
    // took place.
    if (hooks.scanned) hooks.ReadSmart();
    // Put back before the report is written, because tee refers to objects local to this function.
    c.ata.log = printing;
    if (!hooks.started) return status;  // the drive was never reached: nothing to report

    // The log copy is moved into the session only now, after both S.M.A.R.T. reads, so their lines
    // are included too.
    for (size_t i = 0; i < logCopy.RowCount(); ++i) {
        const LogRowView r = logCopy.Row(i);
        s.log.push_back({r.time, r.text, r.error});
    }
    const int written = WriteReport(c, s, *html, json);
    // A failed report write outranks the scan's status; otherwise the scan's status is returned.
    return written != kExitOk ? written : status;
}

}  // namespace kvl::cli
