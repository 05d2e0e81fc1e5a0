// korvelin-cli seek: the seek test of the seek panel.
#include "cli/commands.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "ata/task_file.h"
#include "base/decimal_size.h"
#include "channel/channel_owner.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "identify/passport.h"
#include "scan/scan_control.h"
#include "seek/seek_control.h"
#include "smart/smart.h"

namespace kvl::cli {

namespace {

// The usage text goes to c.out for -h or --help and to c.err after a parse error. The limits it
// names are the ones ParseSeekArgs and CliSeekHost::GetPassport enforce.
const char kSeekUsage[] =
    "Usage: korvelin-cli [access options] seek [options]\n"
    "  --start LBA          first LBA of the range (default 0)\n"
    "  --end LBA            end of the range (default: the drive's size); the last two LBAs\n"
    "                       of the range are never chosen. A start or end beyond the drive\n"
    "                       is refused\n"
    "  --timeout MS         time-out of one command, 5..10000 ms (default 50)\n"
    "  --mode seek|verify|read|bad   the command of each pass (default seek); bad reads each\n"
    "                       sector and rewrites it with WRITE LONG and zero check bytes: it\n"
    "                       destroys data and needs --yes\n"
    "  --timer tsc|mm       polling timer or the 1 ms timer (default tsc)\n"
    "  --no-termo           no temperature watch\n"
    "  --passes N           end after N passes\n"
    "  --time S             end after S seconds\n"
    "  --yes                answer the warning of the bad mode with Yes\n"
    "  --progress           show the average every 64 passes on stderr also when it is not a\n"
    "                       terminal\n"
    "  --no-progress        no progress line (shown by default on a terminal)\n"
    "Runs until --passes, --time or Ctrl-C. Exit status: 0 ended by count, time or Ctrl-C,\n"
    "1 the test failed (time-out or drive error) or the drive did not answer, 2 refused before\n"
    "anything was sent.\n";

// Holds the settings that the command handles itself instead of passing them into SeekOptions.
// progress is -1 by default, 0 for --no-progress and 1 for --progress. passes and seconds stay 0
// when not given, and ParseSeekArgs refuses to let both be nonzero.
struct SeekArgs {
    bool yes = false;
    bool endGiven = false;
    int progress = -1;  // -1: on a terminal
    uint64_t passes = 0;
    uint64_t seconds = 0;
};

// Walks the arguments left to right and writes into o, tsc and c; a later repeat of an option
// overrides an earlier one. Returns the first problem as text, or an empty string on success. LBAs
// are only checked here for form and sign and are kept as text; GetPassport parses them again
// against the drive's size.
std::string ParseSeekArgs(const CommandArgs& args, SeekOptions& o, bool& tsc, SeekArgs& c) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& k = args[i];
        std::string v;
        // Moves the next argument into v and advances i so the loop does not see it again. It
        // returns false when the option is the last argument.
        auto value = [&] {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        uint64_t n = 0;
        if (k == "--yes") {
            c.yes = true;
        } else if (k == "--no-termo") {
            o.TermoCtrl = false;
        } else if (k == "--progress") {
            c.progress = 1;
        } else if (k == "--no-progress") {
            c.progress = 0;
        } else if (k == "--start") {
            if (!value()) return "--start needs an LBA";
            // Only whether the text parses and is not negative is checked here; o.StartLbaText
            // keeps the text exactly as typed.
            const std::optional<int64_t> lba = ParseLbaBox(v);
            if (!lba || *lba < 0) return "--start takes an LBA, 0 or more";
            o.StartLbaText = v;
        } else if (k == "--end") {
            if (!value()) return "--end needs an LBA";
            const std::optional<int64_t> lba = ParseLbaBox(v);
            if (!lba || *lba < 1) return "--end takes an LBA, 1 or more";
            o.EndLbaText = v;
            c.endGiven = true;
        } else if (k == "--timeout") {
            // ParseUnsigned enforces only the upper bound, so a value that parses but is below
            // kSeekTimeoutMin is refused by the separate check.
            if (!value() || !ParseUnsigned(v, kSeekTimeoutMax, n) || n < kSeekTimeoutMin) return "--timeout takes 5..10000 ms";
            o.TimeoutMs = static_cast<int>(n);
        } else if (k == "--mode") {
            if (!value()) return "--mode needs a mode";
            // The position in this array becomes o.Mode: seek 0, verify 1, read 2, bad 3. Mode is
            // set to -1 first, so a name that matches nothing is refused.
            const char* names[] = {"seek", "verify", "read", "bad"};
            o.Mode = -1;
            for (int m = 0; m < 4; ++m) {
                if (v == names[m]) o.Mode = m;
            }
            if (o.Mode < 0) return "--mode takes seek, verify, read or bad";
        } else if (k == "--timer") {
            if (!value() || (v != "tsc" && v != "mm")) return "--timer takes tsc or mm";
            // tsc comes in holding the access options' timer, so it changes only when --timer is
            // given.
            tsc = v == "tsc";
        } else if (k == "--passes") {
            // Zero is refused here, because a zero in SeekArgs::passes means the option was not
            // given.
            if (!value() || !ParseUnsigned(v, uint64_t{1} << 40, n) || n == 0) return "--passes takes a number of passes";
            c.passes = n;
        } else if (k == "--time") {
            if (!value() || !ParseUnsigned(v, 1000000, n) || n == 0) return "--time takes a number of seconds";
            c.seconds = n;
        } else {
            return "unknown option " + k;
        }
    }
    // Checked after the loop, so the order of --passes and --time on the line does not matter.
    if (c.passes != 0 && c.seconds != 0) return "give --passes or --time, not both";
    return {};
}

// The passport and S.M.A.R.T. reads of the seek start, as the window's.
class CliSeekHost : public SeekHost {
public:
    // Keeps references to the access context and to the parsed SeekArgs, so both must outlive the
    // host. It owns its own passport and S.M.A.R.T. state across calls.
    CliSeekHost(AtaContext& a, const SeekArgs& args, FILE* err) : a_(a), args_(args), err_(err) {}
    // A failed passport read clears driveAnswered_ and returns false, which RunSeek turns into
    // exit 1. Otherwise the drive facts are copied and the bounds are checked. Example: MaxLba
    // 1000 refuses --start 1000 with the message "last LBA, 999", and allows --end 1000.
    bool GetPassport(SeekDriveFacts& f, SeekOptions& o) override {
        PassportContext c{a_, passport_, passportOptions_};
        driveAnswered_ = kvl::GetPassport(c, true, true);
        if (!driveAnswered_) return false;
        const DrivePassport& p = passport_.passport;
        f.MaxLba = p.MaxLba;
        f.LbaSupported = p.LbaSupported;
        f.SmartSupported = p.SmartSupported;
        // A newly seen drive fills the end box with its size.
        if (!args_.endGiven && !sized_) o.EndLbaText = std::to_string(p.MaxLba);
        // sized_ is set even when --end was given, so the end text is filled at most once per
        // host.
        sized_ = true;
        // Where the window would move a start or end beyond the drive, the command line refuses.
        const std::optional<int64_t> start = ParseLbaBox(o.StartLbaText), end = ParseLbaBox(o.EndLbaText);
        const std::string last = std::to_string(p.MaxLba - 1);
        if (start && *start >= p.MaxLba) return Beyond("--start " + o.StartLbaText, last);
        if (end && *end > p.MaxLba) return Beyond("--end " + o.EndLbaText, last);
        return true;
    }
    // Builds fresh contexts on each call over the host's long-lived passport_ and smart_ state,
    // and returns the Code() of the temperature attribute read.
    int32_t ReadTemperature() override {
        PassportContext pc{a_, passport_, passportOptions_};
        SmartContext c{pc, smart_, smartOptions_};
        return ReadSmart(c, kHdaTemperatureId, false).Code();
    }
    // Read by RunSeek only after SeekBtnClick fails, to tell "no drive" (1) from "refused" (2).
    bool DriveAnswered() const { return driveAnswered_; }
    // Never waits for input. The warning is always printed to err, and the answer is whatever
    // --yes gave.
    bool ConfirmWrite(const std::string& warning) override {
        std::fprintf(err_, "%s\n%s\n", warning.c_str(),
                     args_.yes ? "Answered Yes (--yes)." : "Not confirmed: give --yes to write.");
        return args_.yes;
    }

private:
    // Returns false so that GetPassport can return its result directly, after the reason is
    // printed.
    bool Beyond(const std::string& given, const std::string& last) {
        std::fprintf(err_, "seek: %s is beyond the drive's last LBA, %s; nothing sent\n", given.c_str(), last.c_str());
        return false;
    }

    AtaContext& a_;
    const SeekArgs& args_;
    FILE* err_;
    PassportState passport_;
    PassportOptions passportOptions_;
    SmartState smart_;
    SmartOptions smartOptions_{false};
    bool sized_ = false;
    bool driveAnswered_ = true;  // until a passport read finds no drive
};

// Break All as the window's: its line, then the seek test's part.
class BreakHost : public ScanHost {
public:
    // Passed to BreakBtnClick when Ctrl-C arrives. It refuses passport reads and writes, and its
    // BreakOthers forwards to BreakSeek on the running seek session and view.
    BreakHost(SeekSession& s, SeekView& v) : s_(s), v_(v) {}
    bool GetPassport(ScanDriveFacts&, ScanOptions&) override { return false; }
    bool ConfirmWrite(const std::string&, const std::string&) override { return false; }
    void BreakOthers() override { BreakSeek(s_, v_); }

private:
    SeekSession& s_;
    SeekView& v_;
};

// Divides the sum by the count and then by 10, printed to one decimal place. Example: sum 1234
// over n 10 gives 12.34, which prints as "12.3". With n 0 it prints "0.0" instead of dividing by
// zero.
std::string Tenths(uint64_t sum, uint64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n) / 10.0);
    return buf;
}

}  // namespace

// Help is looked for before any parsing, so -h anywhere wins over bad options. Then the command
// parses, wraps the log around the progress line, starts the test, pumps it until it stops and
// prints the totals.
int RunSeek(CliContext& c, const CommandArgs& args) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            std::fputs(kSeekUsage, c.out);
            return kExitOk;
        }
    }
    AtaContext& a = c.ata;
    ChannelOwner coord;
    Random random;
    SeekSession s(a, coord, random);
    SeekArgs sa;
    // Starts from the access options' timer and is written back only after a successful parse;
    // RunShellLines puts the original back after each line.
    bool tsc = a.time.TscTimerMode;
    const std::string problem = ParseSeekArgs(args, s.options, tsc, sa);
    if (!problem.empty()) {
        std::fprintf(c.err, "seek: %s\n", problem.c_str());
        std::fputs(kSeekUsage, c.err);
        return kExitUsage;
    }
    a.time.TscTimerMode = tsc;
    s.passLimit = sa.passes;

    // Forced on or off by the options; by default it is shown only when c.err is a terminal.
    const bool progress = sa.progress == 1 || (sa.progress == -1 && isatty(fileno(c.err)));
    EventLog* printing = a.log;
    ProgressLine line(c.err);
    // While the command runs, log lines go through the wrapper around the progress line.
    // RestoreLog puts the original pointer back on every return, including the early return at the
    // start check. It is declared after around, so it runs before around is destroyed and a.log
    // never points at a dead object.
    LogAroundProgress around(*printing, line);
    a.log = &around;
    struct RestoreLog {
        AtaContext& a;
        EventLog* log;
        ~RestoreLog() { a.log = log; }
    } restore{a, printing};

    CliSeekHost host(a, sa, c.err);
    SeekView view;
    ScanSession scan(a, coord, random);
    BreakHost breakHost(s, view);
    ScanView scanView;
    InterruptListener interrupts;
    // The end time is now plus the seconds in ms. Example: --time 60 gives ScanClockMs + 60000.
    if (sa.seconds != 0) s.endAtMs = ScanClockMs(a) + static_cast<int64_t>(sa.seconds) * 1000;
    // Not started: the drive did not answer (1), or the test was refused before anything was sent (2).
    if (!SeekBtnClick(s, host, view)) return host.DriveAnswered() ? kExitUsage : kExitFailure;
    uint64_t averagesShown = 0;
    for (;;) {
        // Ctrl-C takes the window's Break All path through BreakHost. The loop keeps pumping until
        // PumpSeek reports the test stopped, so the totals below are read after the test has
        // finished.
        if (interrupts.Take()) BreakBtnClick(scan, breakHost, scanView);
        const bool underWay = PumpSeek(s, view);
        // The line is redrawn only when the averages counter moves, including on the last pump
        // before the loop breaks.
        if (progress && s.display.averages != averagesShown) {
            averagesShown = s.display.averages;
            line.Draw("Average seek time: " + s.display.timeLed + "  LBA " + std::to_string(s.display.lba) +
                      "  passes " + std::to_string(s.state.PassesTried.load()));
        }
        if (!underWay) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The progress line is erased first, so the summary on c.out does not land on top of it on a
    // terminal.
    line.Erase();
    std::fprintf(c.out, "Passes: %llu  Average seek time: %s ms\n", static_cast<unsigned long long>(s.state.Passes),
                 Tenths(s.state.AverageSum, s.state.Passes).c_str());
    // The size is that of end minus start in sectors. Example: 0..1000 gives the bytes of 1000
    // sectors.
    std::fprintf(c.out, "Range: LBA %lld..%lld (%s)\n", static_cast<long long>(s.state.SeekStartLba),
                 static_cast<long long>(s.state.SeekEndLba),
                 DecimalSize(BytesOfSectors(s.state.SeekEndLba - s.state.SeekStartLba)).c_str());
    // A stop by count, time or Ctrl-C exits 0; only a recorded seek failure exits 1.
    return s.state.SeekFailure != 0 ? kExitFailure : kExitOk;
}

}  // namespace kvl::cli
