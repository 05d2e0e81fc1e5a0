/*
 * Runs a surface scan from the command line. The arguments are first parsed into a throwaway
 * ScanSession and then replayed onto the real session through the scan page's own handlers, so the
 * page's rules between options still apply. Next the drive's passport is read, and the start and
 * end are resolved against its size and checked before ScanBtnClick starts the scan.
 * RunScanCommand then pumps the scan every 5 ms, redraws a progress line about every 250 ms and
 * turns an interrupt into a break. CliHost answers the scan's callbacks, and ScanCommandHooks lets
 * the report command record the session around the scan.
 */
#include "cli/cmd_scan.h"
#include "cli/commands.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "ata/task_file.h"
#include "base/decimal_size.h"
#include "base/local_time.h"
#include "base/lba_math.h"
#include "base/parse_sector_count.h"
#include "base/sector_file.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "identify/passport.h"
#include "scan/map_picture.h"
#include "scan/scan_drive_facts.h"
#include "scan/scan_control.h"
#include "scan/scan_options.h"
#include "channel/channel_owner.h"

namespace kvl {

// Printed to out on -h or --help, and to err after an argument error.
const char kScanUsage[] =
    "Usage: korvelin-cli [access options] scan [options]\n"
    "  --start LBA          first LBA (sizes as 10G, 50% of the drive; default 0)\n"
    "  --end LBA            end LBA, not scanned (default: the drive's size)\n"
    "                       The passport is read first; a range that holds no sector,\n"
    "                       starts or ends beyond the drive is refused before the scan starts.\n"
    "  --block N            sectors per block (default 256)\n"
    "  --op verify|read|write   operation (default verify); write needs --yes\n"
    "  --long-write         write sector by sector with WRITE LONG\n"
    "  --dir fwd|rev|rnd|bfly   direction (default fwd)\n"
    "  --action ignore|remap|erase   bad-block action (default ignore)\n"
    "  --defectoscope       probe failed blocks sector by sector\n"
    "  --timeout MS         block time-out (default by the action: 10000, 1000, 200)\n"
    "  --timer tsc|mm       polling timer or the 1 ms timer (default tsc)\n"
    "  --end-action end|stop|loop|poweroff   what happens at the end (default end)\n"
    "  --passes N           stop a loop test after N passes\n"
    "  --random-time H:MM   duration of a random scan (default 0:10)\n"
    "  --log LIST           class lines to log: 50,200,600,big,err (default 600,big,err)\n"
    "  --yes                answer the write warning with Yes\n"
    "  --map                print a summary of the block map (at most 64 x 32 cells, each\n"
    "                       the worst of the blocks it covers) with a legend\n"
    "  --map=full           print the whole block map, 32 cells a row\n"
    "  --progress           show the progress line on stderr also when it is not a terminal\n"
    "  --no-progress        no progress line (shown by default on a terminal)\n"
    "  --json FILE          write the results as JSON: counters, errors with their LBAs,\n"
    "                       the speed samples of the graph, times, the drive\n"
    "  --png FILE           write the block map as a PNG picture (summary scale for big drives)\n"
    "  --graph-png FILE     write the speed graph as a PNG picture\n"
    "Exit status: 0 ran to its end without errors, 1 errors found, the drive did not answer or\n"
    "an LBA the channel cannot address (the scan stops there), 2 refused before the scan started\n"
    "(or a results file not written), 130 interrupted by Ctrl-C, SIGTERM or SIGHUP.\n";

namespace {

// Holds the command-line choices that ScanOptions does not hold, or that are replayed separately.
struct CliScanArgs {
    bool yes = false;
    bool map = false;
    bool fullMap = false;
    int progress = -1;  // -1: on a terminal; 0 off; 1 on
    std::string json, png, graphPng;
    // Without --end, the end becomes the drive's MaxLba once the passport is read.
    bool endGiven = false;
    bool timeoutGiven = false;
    // Applied only when timeoutGiven is set; otherwise the default is left to the page.
    uint32_t timeout = 0;
    int passes = 0;
    // An index from the --dir table (0 fwd, 1 rev, 2 rnd, 3 bfly), handed to SelectScanDirection.
    int direction = 0;
};

// Answers the scan's callbacks. It also keeps the passport read for the command line, so the JSON
// results and the report hooks can use it.
class CliHost : public ScanHost {
public:
    CliHost(AtaContext& a, const CliScanArgs& args, FILE* err) : a_(a), args_(args), err_(err) {}
    // The command line's own passport read before any size is resolved, as the Passport button:
    // its lines (vendor remark, summary), and the scan's facts and class bounds follow the drive.
    bool ReadDrive(ScanSession& s) {
        // This first read fills the session's facts through TakePassportFacts, so that sizes can
        // be resolved before the scan starts.
        PassportContext c{a_, passport_, passportOptions_};
        if (!kvl::GetPassport(c, true, true)) return false;
        TakePassportFacts(s, passport_.passport);
        return true;
    }
    // The scan start's own read (the same drive: no second summary line).
    bool GetPassport(ScanDriveFacts& facts, ScanOptions&) override {
        // Reuses the same passport_, so Passport() reflects this second read once the scan has
        // started.
        PassportContext c{a_, passport_, passportOptions_};
        if (!kvl::GetPassport(c, true, true)) return false;
        facts = ScanFactsOf(passport_.passport);
        return true;
    }
    // Only the range the command line resolved and checked may be written.
    void ExpectRange(int64_t start, int64_t end) { expectedRange_ = WriteRangeLine(start, end); }
    bool ConfirmWrite(const std::string& warning, const std::string& range) override {
        std::fprintf(err_, "%s\n%s\n", warning.c_str(), range.c_str());
        // The range is checked before --yes is looked at, so even --yes cannot write a range that
        // differs from the one resolved here.
        if (range != expectedRange_) {
            std::fprintf(err_, "Not confirmed: the start changed the range given (%s).\n", expectedRange_.c_str());
            return false;
        }
        // Without --yes the write is refused and the reason is printed.
        std::fprintf(err_, "%s\n", args_.yes ? "Answered Yes (--yes)." : "Not confirmed: give --yes to write.");
        return args_.yes;
    }
    std::string TimeOfDay() override { return LongTimeText(time_.Now().SecondOfDay()); }
    const DrivePassport& Passport() const { return passport_.passport; }
    const PassportState& PassportRead() const { return passport_; }

private:
    AtaContext& a_;
    const CliScanArgs& args_;
    FILE* err_;
    SystemTimeSource time_;
    PassportState passport_;
    PassportOptions passportOptions_;
    std::string expectedRange_;
};

// The range the scan will cover, resolved against the drive just read; an error text when it holds
// no sector or the start would move it (a start beyond the drive is pulled back to its last sector,
// an end not above the start pushed to start + 1, an end beyond the drive pulled back to it).
std::string ResolveRange(const ScanOptions& o, int64_t maxLba, int64_t& start, int64_t& end) {
    // Both texts are checked for form before either is parsed.
    for (const auto& [name, text] : {std::pair{"--start", o.StartLbaText}, std::pair{"--end", o.EndLbaText}}) {
        if (!SizeTextWellFormed(text)) {
            return std::string(name) + " takes a number or a size such as 10G or 50%, not '" + text + "'";
        }
    }
    // A percentage is taken of maxLba; plain numbers and sizes do not depend on it.
    const std::optional<int64_t> s = ParseSectorCount(o.StartLbaText, maxLba);
    const std::optional<int64_t> e = ParseSectorCount(o.EndLbaText, maxLba);
    // nullopt from ParseSectorCount is reported as a size too large to hold.
    if (!s || !e) return "the range " + o.StartLbaText + ".." + o.EndLbaText + " is too large";
    start = *s;
    end = *e;
    std::string range = "LBA " + std::to_string(start) + ".." + std::to_string(end);
    // The given text is shown when it differs from the number. For example, with maxLba 1000,
    // "--start 50% --end 1000" reads "LBA 500..1000 (from 50%..1000)".
    if (o.StartLbaText != std::to_string(start) || o.EndLbaText != std::to_string(end)) {
        range += " (from " + o.StartLbaText + ".." + o.EndLbaText + ")";
    }
    // With maxLba 1000, a start of 1000 is refused, since the last sector is 999.
    if (start >= maxLba) {
        return range + " starts beyond the drive's last sector, " + std::to_string(maxLba - 1);
    }
    if (end <= start) return range + " holds no sector";
    // The end is exclusive, so an end equal to maxLba is accepted.
    if (end > maxLba) return range + " ends beyond the drive's last LBA, " + std::to_string(maxLba - 1);
    return {};
}

// Looks for an exact match in the table. out is written only when a name matches.
template <typename T>
bool Pick(const std::string& v, std::initializer_list<std::pair<const char*, T>> table, T& out) {
    for (const auto& [name, value] : table) {
        if (v == name) {
            out = value;
            return true;
        }
    }
    return false;
}

// Fills the session's options from the arguments; an error text on failure.
std::string ParseArgs(const std::vector<std::string>& args, ScanSession& s, CliScanArgs& c) {
    // The options are filled into the parsed session only; RunScanCommand replays them onto the
    // real one.
    ScanOptions& o = s.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& k = args[i];
        // Takes the next argument as the value, even if it looks like an option. It returns false
        // when none is left.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        // Reused by each numeric option in this pass.
        uint64_t n = 0;
        if (k == "--yes") {
            c.yes = true;
        } else if (k == "--map") {
            c.map = true;
        } else if (k == "--map=full") {
            c.map = true;
            c.fullMap = true;
        } else if (k == "--progress") {
            c.progress = 1;
        } else if (k == "--no-progress") {
            c.progress = 0;
        } else if (k == "--json" || k == "--png" || k == "--graph-png") {
            // The three file options share this handling; an option given twice keeps the last
            // name.
            std::string& file = k == "--json" ? c.json : k == "--png" ? c.png : c.graphPng;
            if (!value(file)) return k + " needs a file";
            if (file.empty()) return k + " needs a file, not an empty name";
        } else if (k == "--long-write") {
            o.LongWrite = true;
        } else if (k == "--defectoscope") {
            o.Defectoscope = true;
        } else if (k == "--start") {
            if (!value(o.StartLbaText)) return "--start needs a value";
        } else if (k == "--end") {
            if (!value(o.EndLbaText)) return "--end needs a value";
            c.endGiven = true;
        } else if (k == "--block") {
            if (!value(o.BlockSizeText)) return "--block needs a value";
        } else if (k == "--op") {
            // Only records the wish here; whether the page allows it is checked when it is
            // replayed.
            if (!value(v) || !Pick<ScanOp>(v, {{"verify", ScanOp::Verify}, {"read", ScanOp::Read}, {"write", ScanOp::Write}}, o.Op))
                return "--op takes verify, read or write";
        } else if (k == "--dir") {
            if (!value(v) || !Pick<int>(v, {{"fwd", 0}, {"rev", 1}, {"rnd", 2}, {"bfly", 3}}, c.direction))
                return "--dir takes fwd, rev, rnd or bfly";
        } else if (k == "--action") {
            if (!value(v) || !Pick<BadBlockAction>(v, {{"ignore", BadBlockAction::Ignore}, {"remap", BadBlockAction::Remap},
                                                       {"erase", BadBlockAction::Erase}}, o.Action))
                return "--action takes ignore, remap or erase";
        } else if (k == "--timeout") {
            // Accepts 5 to 700000 ms. Without this option the page keeps its own default, set by
            // the action.
            if (!value(v) || !cli::ParseUnsigned(v, 700000, n) || n < 5) return "--timeout takes 5..700000 ms";
            c.timeoutGiven = true;
            c.timeout = static_cast<uint32_t>(n);
        } else if (k == "--timer") {
            if (!value(v) || !Pick<bool>(v, {{"tsc", true}, {"mm", false}}, s.ata.time.TscTimerMode))
                return "--timer takes tsc or mm";
        } else if (k == "--end-action") {
            if (!value(v) || !Pick<EndAction>(v, {{"end", EndAction::EndOfTest}, {"stop", EndAction::StopSpindle},
                                                  {"loop", EndAction::LoopTest}, {"poweroff", EndAction::PowerOff}}, o.AtEnd))
                return "--end-action takes end, stop, loop or poweroff";
        } else if (k == "--passes") {
            if (!value(v) || !cli::ParseUnsigned(v, 1000000, n) || n == 0) return "--passes takes a number of passes";
            c.passes = static_cast<int>(n);
        } else if (k == "--random-time") {
            // With no value, colon stays npos and the option is refused.
            const size_t colon = value(v) ? v.find(':') : std::string::npos;
            uint64_t h = 0, m = 0;
            // Hours are 0 to 23 and minutes 0 to 59, and 0:00 is refused. For example, "1:30"
            // gives 90 minutes.
            if (colon == std::string::npos || !cli::ParseUnsigned(v.substr(0, colon), 23, h) ||
                !cli::ParseUnsigned(v.substr(colon + 1), 59, m) || h * 60 + m == 0)
                return "--random-time takes H:MM (0:01 to 23:59)";
            o.RandomMinutes = static_cast<int>(h * 60 + m);
        } else if (k == "--log") {
            if (!value(v)) return "--log needs a list";
            // The list replaces the defaults rather than adding to them: every box starts off and
            // only the listed items are turned on.
            ScanLogBoxes b{false, false, false, false, false};
            size_t p = 0;
            // Empty items are skipped, so "err,,big" is accepted, and an empty list turns every
            // box off.
            while (p <= v.size()) {
                const size_t comma = v.find(',', p);
                const std::string item = v.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
                if (item == "50") b.Ms50 = true;
                else if (item == "200") b.Ms200 = true;
                else if (item == "600") b.Ms600 = true;
                else if (item == "big") b.Big = true;
                else if (item == "err") b.Err = true;
                else if (!item.empty()) return "--log takes a list of 50,200,600,big,err";
                if (comma == std::string::npos) break;
                p = comma + 1;
            }
            o.LogBoxes = b;
        } else {
            return "unknown option " + k;
        }
    }
    // What can be judged without the drive is refused before it is touched: a size no drive can
    // have (above 2^48 sectors) and a block of no sectors.
    for (const auto& [name, text] : {std::pair{"--start", o.StartLbaText}, std::pair{"--end", o.EndLbaText}}) {
        if (!SizeTextWellFormed(text)) {
            return std::string(name) + " takes a number or a size such as 10G or 50%, not '" + text + "'";
        }
        // v.back() is safe here because a well-formed size text is not empty.
        if (text.back() == '%') continue;  // a share of the drive: checked once it is read
        // Plain numbers and sizes are parsed against the largest drive size, since the real size
        // is not known yet.
        const std::optional<int64_t> lba = ParseSectorCount(text, kMaxDriveSectors);
        if (!lba || !IsDriveSectorCount(*lba)) {
            return std::string(name) + " " + text + " is beyond the largest drive (" +
                   std::to_string(kMaxDriveSectors) + " sectors)";
        }
    }
    const std::optional<uint16_t> block = ParseBlockSize(o.BlockSizeText, true);
    // A block of 0 sectors is refused, like one ParseBlockSize cannot read.
    if (!block || *block == 0) return "--block takes 1 to 65535 sectors, not '" + o.BlockSizeText + "'";
    return {};
}

// Removes leading spaces only; a string of spaces becomes empty.
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

std::string MbPerSecond(double mbs) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB/s", mbs);
    return buf;
}

// Percent, position, speed, elapsed and remaining time, the class counters and the errors.
std::string ProgressText(const ScanReadout& r, int64_t elapsedMs) {
    // The display texts are padded, so they are trimmed; "n/a" is left without a percent sign.
    std::string pct = Trimmed(r.ScanPercentLed);
    if (pct != "n/a") pct += "%";
    // Speed is stored in KB/s and shown in MB/s. For example, 85300 gives "85.3 MB/s"; until the
    // speed is valid it reads "sensing".
    std::string t = pct + "  LBA " + std::to_string(r.LbaOut) + "  " +
                    (r.SpeedValid ? MbPerSecond(r.SpeedKbs / 1000.0) : std::string("sensing")) + "  elapsed " +
                    FormatHms(elapsedMs / 1000) + "  left " + Trimmed(r.ScTimeLed) + "  ";
    // The six class counters are shown as 1: to 6:.
    for (int i = 0; i < 6; ++i) t += std::to_string(i + 1) + ":" + std::to_string(r.Counters.ClassCount[i]) + " ";
    return t + "err:" + std::to_string(r.Counters.ErrorCount);
}

// Local time without a zone, for example 2000-01-02T03:04:05. It is empty if localtime_r fails.
std::string WallClockText(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    char buf[32] = "";
    if (localtime_r(&tt, &local)) std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

const char* OpName(ScanOp op) { return op == ScanOp::Verify ? "verify" : op == ScanOp::Read ? "read" : "write"; }
const char* DirName(ScanDirection d) {
    switch (d) {
        case ScanDirection::Forward: return "fwd";
        case ScanDirection::Reverse: return "rev";
        case ScanDirection::Random: return "rnd";
        case ScanDirection::Butterfly: return "bfly";
    }
    // The fallback for a value outside the enumeration.
    return "fwd";
}

nlohmann::json ResultsJson(const ScanSession& s, const DrivePassport& p, const ScanRunFacts& f) {
    const ScanState& st = s.state;
    const ScanCounters& k = st.Counters;
    nlohmann::json classes = nlohmann::json::array();
    for (int i = 0; i < 6; ++i) {
        // Classes 1 to 5 are "<" their own bound. Class 6 is ">" the fifth bound, so it shares a
        // label with class 5.
        const std::string bound = i < 5 ? "<" + s.bounds.Labels[static_cast<size_t>(i)] : ">" + s.bounds.Labels[4];
        classes.push_back({{"class", i + 1}, {"ms", bound}, {"blocks", k.ClassCount[i]}});
    }
    nlohmann::json errors = nlohmann::json::array();
    for (const BadBlockRecord& b : s.badBlocks.All()) {
        // The bad block's letter goes out as a one-character string.
        errors.push_back({{"lba", b.lba}, {"sectors", b.sectors}, {"letter", std::string(1, b.letter)},
                          {"error_register", b.error}});
    }
    nlohmann::json warnings = nlohmann::json::array();
    for (const BadBlockRecord& b : s.warnedBlocks.All()) {
        // A warned block's letter is a digit, and it becomes the class number; for example, '3'
        // gives 3.
        warnings.push_back({{"lba", b.lba}, {"sectors", b.sectors}, {"class", b.letter - '0'}, {"ms", b.ms}});
    }
    nlohmann::json samples = nlohmann::json::array();
    for (const GraphSample& g : s.graph.Samples()) samples.push_back({{"x", g.x}, {"lba", g.lba}, {"kb_s", g.speedKbs}});
    // The map is summarized here only for its scale: blocks per cell and the number of rows.
    const MapSummary m = SummarizeMap(s.map);
    return {
        {"drive", {{"model", Trimmed(p.Model)}, {"serial", Trimmed(p.Serial)}, {"firmware", Trimmed(p.Firmware)},
                   {"sectors", p.MaxLba}}},
        {"range", {{"start", s.mapFrame.StartLba}, {"end", s.mapFrame.EndLba}, {"block", s.mapFrame.BlockSize}}},
        {"operation", OpName(st.Op)},
        {"direction", DirName(st.Direction)},
        {"start_time", WallClockText(f.started)},
        {"end_time", WallClockText(f.ended)},
        {"elapsed_ms", f.elapsedMs},
        {"sectors_done", st.SectorsDone},
        {"average_mb_s", f.averageMbs},
        {"interrupted", f.interrupted},
        {"classes", classes},
        {"errors_count", k.ErrorCount},
        {"warnings_count", k.WarningCount},
        {"results", ResultText(k)},
        {"errors", errors},
        {"warnings", warnings},
        {"speed", {{"sectors_per_pixel", s.graph.SectorsPerPixel()}, {"samples", samples}}},
        {"map", {{"blocks", s.map.Size()}, {"blocks_per_cell", m.blocksPerCell}, {"rows", m.rows}}},
    };
}

}  // namespace

int RunScanCommand(AtaContext& a, ChannelOwner& coord, Random& random, const std::vector<std::string>& args,
                   FILE* out, FILE* err, ScanCommandHooks* hooks) {
    // The session that really scans. The parsed one below only collects the options and is then
    // thrown away.
    ScanSession s(a, coord, random);
    CliScanArgs c;
    ScanOptions wanted;
    {
        // The options arrive through the page's own handlers, in the order the page enforces.
        ScanSession parsed(a, coord, random);
        const std::string problem = ParseArgs(args, parsed, c);
        if (!problem.empty()) {
            std::fprintf(err, "scan: %s\n", problem.c_str());
            std::fputs(kScanUsage, err);
            // Status 2 means refused before the scan started.
            return 2;
        }
        wanted = parsed.options;
    }
    // Only the texts and the random duration are copied directly; everything else goes through the
    // page's handlers.
    s.options.StartLbaText = wanted.StartLbaText;
    s.options.EndLbaText = wanted.EndLbaText;
    s.options.BlockSizeText = wanted.BlockSizeText;
    s.options.RandomMinutes = wanted.RandomMinutes;
    ScanRWGrpClick(s, wanted.Op);
    // The handler can refuse Write. The refusal is seen only by comparing the option afterwards.
    if (s.options.Op != wanted.Op) {
        std::fprintf(err, "scan: writing is disabled\n");
        return 2;
    }
    // The remap group is not replayed for a write scan.
    if (wanted.Op != ScanOp::Write) ScRemapGroupClick(s, wanted.Action);
    if (wanted.Defectoscope) {
        // Checked against the values asked for, so --defectoscope with a write or remap is refused
        // rather than ignored.
        if (wanted.Op != ScanOp::Verify || wanted.Action != BadBlockAction::Ignore) {
            std::fprintf(err, "scan: --defectoscope goes with --op verify and --action ignore\n");
            return 2;
        }
        ScDftChkClick(s, true);
    }
    if (wanted.LongWrite) {
        if (wanted.Op != ScanOp::Write) {
            std::fprintf(err, "scan: --long-write goes with --op write\n");
            return 2;
        }
        EnLwChkClick(s, true);
    }
    // Without --timeout the page's default for the chosen action stays.
    if (c.timeoutGiven) ScanTimeEditChange(s, c.timeout);
    EndScanVarBoxChange(s, wanted.AtEnd);
    ErLogBoxesClick(s, wanted.LogBoxes);
    SelectScanDirection(s, c.direction);

    // Stays 0 when --passes is not given.
    s.SetLoopPassLimit(static_cast<uint32_t>(c.passes));
    // Log lines take the progress line away before they print (they come from the worker too).
    const bool progress = c.progress == 1 || (c.progress == -1 && isatty(fileno(err)));
    cli::ProgressLine line(err);
    EventLog* printing = a.log;
    // Every log line, the scan worker's included, passes through LogAroundProgress while the scan
    // runs.
    cli::LogAroundProgress around(*printing, line);
    a.log = &around;
    // Puts the sink back on every return from here on, because the wrapper is local to this
    // function.
    struct RestoreLog {
        AtaContext& a;
        EventLog* log;
        ~RestoreLog() { a.log = log; }
    } restore{a, printing};
    CliHost host(a, c, err);
    ScanView view;
    cli::InterruptListener interrupts;

    // Sizes are resolved against the drive just read; an end left out is the drive's size.
    if (!host.ReadDrive(s)) return 1;  // the drive did not answer
    // Without --end the end is the drive's size, which is exclusive and so covers up to the last
    // sector.
    if (!c.endGiven) s.options.EndLbaText = std::to_string(s.facts.MaxLba);
    // The range is resolved and pinned only on a drive with LBA. Otherwise ExpectRange is never
    // called.
    if (s.facts.LbaSupported) {
        int64_t start = 0, end = 0;
        const std::string problem = ResolveRange(s.options, s.facts.MaxLba, start, end);
        if (!problem.empty()) {
            std::fprintf(err, "scan: %s; nothing scanned\n", problem.c_str());
            return 2;
        }
        host.ExpectRange(start, end);
    }
    // An interrupt that arrives before the start breaks the scan and returns 130 without calling
    // the hooks, so the report sees the drive as never reached.
    if (interrupts.Take()) {
        BreakBtnClick(s, host, view);
        return 130;
    }
    // The hooks get the command line's own passport read.
    if (hooks) hooks->BeforeStart(host.PassportRead());
    ScanRunFacts facts;
    facts.started = std::chrono::system_clock::now();
    const int64_t startMs = ScanClockMs(a);
    // If the start is refused, 2 is returned, and neither AfterScan nor the results are produced.
    if (!ScanBtnClick(s, host, view)) return 2;
    bool interrupted = false;
    auto nextDraw = std::chrono::steady_clock::now();
    for (;;) {
        // After a break the loop keeps pumping until PumpScan reports the scan has finished, so
        // the results are still printed.
        if (interrupts.Take()) {
            interrupted = true;
            BreakBtnClick(s, host, view);
        }
        const bool underWay = PumpScan(s, host, view);
        // The first line as soon as the scan starts, however short it is.
        if (progress && std::chrono::steady_clock::now() >= nextDraw) {
            line.Draw(ProgressText(s.display.readout, ScanClockMs(a) - startMs));
            nextDraw = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        }
        if (!underWay) break;
        // The scan is pumped about every 5 ms between polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The progress line is removed before the results are printed to out.
    line.Erase();
    facts.ended = std::chrono::system_clock::now();
    facts.elapsedMs = ScanClockMs(a) - startMs;
    facts.interrupted = interrupted;
    const double seconds = static_cast<double>(facts.elapsedMs) / 1000.0;
    // The average is sectors × 512 bytes, in millions of bytes, per second. For example, 2000000
    // sectors in 10 s gives 102.4 MB/s; an elapsed time of 0 gives 0.
    facts.averageMbs = seconds > 0 ? static_cast<double>(s.state.SectorsDone) * 512.0 / 1e6 / seconds : 0.0;

    if (hooks) hooks->AfterScan(s, facts);

    const ScanCounters& k = s.state.Counters;
    const auto& l = s.bounds.Labels;
    // A fifth bound of "600" is shown as "600 ms"; any other text is used as it is. The fifth and
    // sixth lines share it.
    const std::string last = l[4] == "600" ? "600 ms" : l[4];
    // The first four lines add " ms" to their bound; the last two use the text chosen above.
    std::fprintf(out, "<%s ms: %u\n<%s ms: %u\n<%s ms: %u\n<%s ms: %u\n<%s: %u\n>%s: %u\n", l[0].c_str(), k.ClassCount[0],
                 l[1].c_str(), k.ClassCount[1], l[2].c_str(), k.ClassCount[2], l[3].c_str(), k.ClassCount[3],
                 last.c_str(), k.ClassCount[4], last.c_str(), k.ClassCount[5]);
    std::fprintf(out, "Errors: %u  Warnings: %u\n", k.ErrorCount, k.WarningCount);
    std::fprintf(out, "Sectors done: %llu (%s)\n", static_cast<unsigned long long>(s.state.SectorsDone),
                 DecimalSize(BytesOfSectors(static_cast<int64_t>(s.state.SectorsDone))).c_str());
    std::fprintf(out, "Elapsed: %s  Average speed: %s\n", FormatHms(facts.elapsedMs / 1000).c_str(),
                 MbPerSecond(facts.averageMbs).c_str());
    if (c.map) {
        // --map=full prints the whole map, and --map alone prints the scaled summary with its
        // legend.
        const std::string map = c.fullMap ? MapAsText(s.map)
                                          : MapSummaryText(s.map, s.mapFrame, s.state.MapScrambled, s.bounds.Labels);
        std::fputs(map.c_str(), out);
    }
    int status = 0;
    // An empty path writes nothing. A failure sets status 2 but does not stop the other files.
    auto write = [&](const std::string& path, const std::string& bytes) {
        if (path.empty()) return;
        const std::string why = WriteSavedFile(path, bytes);
        if (why.empty()) return;
        std::fprintf(err, "scan: cannot write %s\n", SavedFileMessage(path, why).c_str());
        status = 2;
    };
    if (!c.png.empty()) write(c.png, MapPicture(s.map).PngBytes());
    if (!c.graphPng.empty()) write(c.graphPng, s.graph.LabelledPicture().PngBytes());
    if (!c.json.empty()) write(c.json, ResultsJson(s, host.Passport(), facts).dump(2) + "\n");
    // A results file that could not be written outranks the scan's own outcome.
    if (status != 0) return status;
    // Errors or a refused end give 1 even after an interrupt.
    if (k.ErrorCount > 0 || s.state.EndedByRefusal) return 1;
    return interrupted ? 130 : 0;
}

namespace cli {

// Help is looked for anywhere in the arguments. No hooks are passed, so nothing is recorded around
// the scan.
int RunScan(CliContext& c, const CommandArgs& args) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            std::fputs(kScanUsage, c.out);
            return kExitOk;
        }
    }
    ChannelOwner coord;
    Random random;
    return RunScanCommand(c.ata, coord, random, args, c.out, c.err);
}

}  // namespace cli
}  // namespace kvl
