// smart: "Get SMART" as the window does it — the event-log lines, the attribute table in the
// clipboard format, the test list and the status — and the S.M.A.R.T. switches, self-tests and
// monitor.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "ata/os_access.h"
#include "ata/task_file.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "identify/passport.h"
#include "smart/smart.h"
#include "smart/smart_file.h"

namespace kvl::cli {

namespace {

// Printed to c.out for --help, and appended to c.err after most command-line errors.
const char kUsage[] =
    "Usage: korvelin-cli [access options] smart [ACTION] [options]\n"
    "\n"
    "Without an action reads the drive's S.M.A.R.T. data and thresholds (\"Get SMART\") and prints\n"
    "the event log, the attribute table, the test list and the status.\n"
    "\n"
    "Actions:\n"
    "  on | off           switch S.M.A.R.T. operations on or off\n"
    "  autosave-on | autosave-off\n"
    "                     switch attribute autosave on or off (S.M.A.R.T. is switched on first)\n"
    "  test KIND          start an off-line routine or self-test: offline, offline-short,\n"
    "                     offline-extended, selective, short-captive, extended-captive,\n"
    "                     selective-captive, or a number 0-255 (vendor specific)\n"
    "  abort              reset the drive and abort the running test\n"
    "\n"
    "Options:\n"
    "  --watch SECONDS    the monitor: read every SECONDS (1-777) seconds, one table a read,\n"
    "                     until Ctrl-C or --count reads\n"
    "  --count N          with --watch: stop after N reads\n"
    "  --save DIR         save the S.M.A.R.T. file (the data sector) into DIR\n"
    "  --file DATA        decode a saved data sector instead of reading the drive\n"
    "  --thresholds FILE  with --file: the thresholds sector for the threshold column\n"
    "  --passport FILE    with --file: a saved passport, whose vendor chooses attribute names\n"
    "  --api N            use the operating-system path, physical drive N (see passport --help)\n"
    "  --json             print the result as JSON\n"
    "\n"
    "Exit status: 0 read and good; 1 threshold exceeded (BAD), no ready drive, a read error or a\n"
    "test the drive rejected; 2 refused before anything was sent (a wrong command line, a file\n"
    "that cannot be read or written).\n";

// Short names of the test kinds, in the order of the window's list.
const char* const kKindNames[] = {"offline",       "offline-short",    "offline-extended",  "selective",
                                  "short-captive", "extended-captive", "selective-captive", "vendor"};

// Accepts decimal digits only, with no sign or spaces, and at most six of them, so the value stays
// at or below 999999 and cannot overflow an int. max is inclusive. Example: "0777" gives 777,
// while "1000000" is refused by its length before any digit is read.
bool ParseInt(const std::string& text, int max, int& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return value <= max;
}

// Returns an empty string when no test list has been read (st.tests is null). Otherwise it lists
// each value through PadLeftChars to width 6, then the meter as a count out of 10.
std::string TestRowsText(const SmartState& st) {
    std::string text;
    if (!st.tests) return text;
    for (const SmartTestRow& r : *st.tests) text += PadLeftChars(r.value, 6) + "  " + r.text + "\n";
    text += "Self-test progress: " + std::to_string(st.meter) + "/10\n";
    return text;
}

// The LED text "- - - - -" is shown as n/a.
std::string StatusText(const SmartState& st) {
    return "SMART status: " + (st.led.text == "- - - - -" ? std::string("n/a") : st.led.text) +
           "   HDA temperature: " + st.temperatureText + "\n";
}

// The tests array stays empty when no list was read, and temperature is JSON null when none is
// known. The log array is added only when a log is passed.
nlohmann::json Json(const SmartState& st, const MemoryEventLog* log) {
    nlohmann::json j;
    j["attributes"] = nlohmann::json::array();
    for (const SmartAttributeRow& r : st.rows) {
        j["attributes"].push_back({{"id", r.id},
                                   {"name", r.name},
                                   {"value", r.value},
                                   {"worst", r.worst},
                                   {"threshold", r.threshold},
                                   {"raw", r.rawText},
                                   {"raw48", r.raw48},
                                   {"prefailure", r.preFailure},
                                   {"health", r.bullets}});
    }
    j["tests"] = nlohmann::json::array();
    if (st.tests) {
        for (const SmartTestRow& r : *st.tests) j["tests"].push_back({{"text", r.text}, {"value", r.value}});
    }
    j["meter"] = st.meter;
    j["status"] = std::string(HealthName(st.health));
    j["temperature"] = st.temperature ? nlohmann::json(*st.temperature) : nlohmann::json(nullptr);
    if (log) {
        j["log"] = nlohmann::json::array();
        for (const auto& r : log->Rows()) j["log"].push_back({{"text", r.text}, {"kind", r.kind}});
    }
    return j;
}

// The file-decoding path passes status false; the drive-reading paths pass true.
void PrintTable(CliContext& c, const SmartState& st, bool status) {
    std::string text = "\n" + SmartClipboardText(st.rows) + "\n" + TestRowsText(st);
    if (status) text += StatusText(st);
    std::fputs(text.c_str(), c.out);
}

// Maps a click to an exit status. A busy channel means nothing was sent (2). A click that did not
// run, a failed drive read, or any status other than Good (for example BAD) gives 1.
int ReadExit(const SmartClick& click) {
    if (click.step == SmartClick::Step::ChannelBusy) return kExitUsage;  // nothing was sent
    if (!click.Ran()) return kExitFailure;
    if (click.read.outcome == SmartReadOutcome::DriveFailed) return kExitFailure;
    return click.status == SmartReturn::Good ? kExitOk : kExitFailure;
}

}  // namespace

// Parses the arguments, refuses bad combinations before touching the drive, then takes exactly one
// path: decode a saved file, a single read, the monitor loop, or one action.
int RunSmart(CliContext& c, const CommandArgs& args) {
    PassportOptions popt;
    SmartOptions opt;
    opt.SaveBin = false;
    std::string action;
    // testItem and apiDrive stay -1 when not given; count stays 0, which the monitor loop treats
    // as "no limit".
    int testItem = -1, testNumber = 0, apiDrive = -1, watch = 0, count = 0;
    bool json = false, watching = false;
    std::filesystem::path file, thresholdsFile, passportFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last has hasValue false, falls through to the
        // final branch and is reported as an unknown option.
        const bool hasValue = i + 1 < args.size();
        if (a == "on" || a == "off" || a == "autosave-on" || a == "autosave-off" || a == "abort") {
            if (!action.empty()) {
                std::fprintf(c.err, "smart: one action at a time\n");
                return kExitUsage;
            }
            action = a;
        } else if (a == "test") {
            if (!action.empty() || !hasValue) {
                std::fprintf(c.err, "smart: test needs a kind\n%s", kUsage);
                return kExitUsage;
            }
            action = a;
            const std::string kind = args[++i];
            // A known name sets testItem to its index. Anything else must be a number 0-255, which
            // selects the vendor-specific item. Example: "test 129" gives kVendorSpecificItem with
            // testNumber 129.
            for (int k = 0; k < kVendorSpecificItem; ++k)
                if (kind == kKindNames[k]) testItem = k;
            if (testItem < 0) {
                if (!ParseInt(kind, 255, testNumber)) {
                    std::fprintf(c.err, "smart: unknown test kind '%s' (a name or a number 0-255)\n", kind.c_str());
                    return kExitUsage;
                }
                testItem = kVendorSpecificItem;
            }
        } else if (a == "--watch" && hasValue) {
            watching = true;
            if (!ParseInt(args[++i], kMonitorPeriodMax, watch) || watch < kMonitorPeriodMin) {
                std::fprintf(c.err, "smart: --watch needs a period of 1-777 seconds\n");
                return kExitUsage;
            }
        } else if (a == "--count" && hasValue) {
            if (!ParseInt(args[++i], 999999, count) || count < 1) {
                std::fprintf(c.err, "smart: --count needs a number of reads from 1\n");
                return kExitUsage;
            }
        } else if (a == "--save" && hasValue) {
            // The folder goes into the passport options' LogsFolder and is checked for existence
            // after the loop.
            opt.SaveBin = true;
            popt.LogsFolder = args[++i];
        } else if ((a == "--file" || a == "--thresholds" || a == "--passport") && hasValue) {
            (a == "--file" ? file : a == "--thresholds" ? thresholdsFile : passportFile) = args[++i];
            if (args[i].empty()) {  // an empty name would quietly read the drive instead
                std::fprintf(c.err, "smart: %s needs a file name\n", a.c_str());
                return kExitUsage;
            }
        } else if (a == "--api" && hasValue) {
            if (!ParseInt(args[++i], 255, apiDrive)) {
                std::fprintf(c.err, "smart: --api needs a drive number 0-255\n");
                return kExitUsage;
            }
        } else if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "smart: unknown option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    // A missing folder is refused with 2 before anything is sent.
    if (opt.SaveBin && !std::filesystem::is_directory(popt.LogsFolder)) {
        std::fprintf(c.err, "smart: no such folder: %s\n", popt.LogsFolder.string().c_str());
        return kExitUsage;
    }
    // These checks refuse option mixes that one path could not honour: --file with an action or
    // --watch, --thresholds or --passport without --file, --count without --watch, and --watch
    // with an action.
    if (!file.empty() && (!action.empty() || watching)) {
        std::fprintf(c.err, "smart: --file decodes a saved sector; it takes no action and no --watch\n");
        return kExitUsage;
    }
    if (file.empty() && (!thresholdsFile.empty() || !passportFile.empty())) {
        std::fprintf(c.err, "smart: --thresholds and --passport go with --file\n");
        return kExitUsage;
    }
    if (count > 0 && !watching) {
        std::fprintf(c.err, "smart: --count goes with --watch\n");
        return kExitUsage;
    }
    if (watching && !action.empty()) {
        std::fprintf(c.err, "smart: --watch reads; it takes no action\n");
        return kExitUsage;
    }

    // With --json the log lines go into the JSON, not onto the terminal.
    MemoryEventLog memory;
    // The original log is kept so that finish, or the monitor's exit, can restore it after --json
    // has redirected it into memory.
    EventLog* const printing = c.ata.log;
    if (json) c.ata.log = &memory;

    // apiDrive -1 when --api was not given. os must outlive pc, which holds its access pointer;
    // both live until the function returns.
    const OsPath os = OpenOsPath(c, popt, apiDrive);

    PassportState pst;
    PassportContext pc{c.ata, pst, popt, nullptr, os.access.get()};
    SmartState st;
    SmartContext sc{pc, st, opt, nullptr};
    int exit = kExitOk;
    // Every path except the monitor returns through here. It restores the log and prints the JSON
    // even on failure. A save problem overrides the status with 2. Example: a good read whose file
    // could not be written exits 2.
    const auto finish = [&](int status) {
        c.ata.log = printing;
        if (json) std::fputs((Json(st, &memory).dump(2) + "\n").c_str(), c.out);
        if (st.saveProblem.empty()) return status;
        std::fprintf(c.err, "smart: cannot write %s\n", st.saveProblem.c_str());
        return kExitUsage;
    };

    // Order: the optional passport first, then the thresholds sector, then the data sector itself.
    // The first failure ends the command with 1.
    if (!file.empty()) {
        if (!passportFile.empty() && !OpenPassportFile(pc, passportFile).Ok()) {
            if (!pst.fileProblem.empty()) std::fprintf(c.err, "smart: %s\n", pst.fileProblem.c_str());
            return finish(kExitFailure);
        }
        std::string reason;
        if (!thresholdsFile.empty() && LoadSmartFile(thresholdsFile, st.thresholds, &reason) != SmartLoad::Ok) {
            // Under --json this line goes into memory and appears in the JSON log, not on the
            // terminal.
            c.ata.log->AddLogLine("Error! Incorrect length of file", false, kLogError);
            std::fprintf(c.err, "smart: %s\n", SavedFileMessage(thresholdsFile, reason).c_str());
            return finish(kExitFailure);
        }
        const SmartReadResult r = OpenSmartFile(sc, file);
        if (!st.fileProblem.empty()) std::fprintf(c.err, "smart: %s\n", st.fileProblem.c_str());
        // Only FileFailed counts as a failure, and the table is printed only on success without
        // --json.
        exit = r.outcome == SmartReadOutcome::FileFailed ? kExitFailure : kExitOk;
        if (!json && exit == kExitOk) PrintTable(c, st, false);
        return finish(exit);
    }

    // Through the operating-system path "Get SMART" reads no passport; the window has one from
    // an earlier read, which the names of the vendor and the S.M.A.R.T. file need.
    if (!popt.PioMode && (action.empty() || watching)) GetPassport(pc, true, true);

    // The table is printed only when a test list was read, so a read that got no list prints none.
    if (action.empty() && !watching) {
        exit = ReadExit(SmartBtnClick(sc));
        if (!json && st.tests) PrintTable(c, st, true);
        return finish(exit);
    }

    if (watching) {
        // The first read happens at once. Each later read waits the period in 100 ms sleeps,
        // checking for Ctrl-C between them. Example: a 5-second period is up to 50 sleeps.
        SetMonitorPeriod(sc, watch);
        SmTimerChkClick(sc, true);
        InterruptListener interrupt;
        for (int n = 0; count == 0 || n < count; ++n) {
            if (n > 0) {
                // The period in steps, so that Ctrl-C ends the wait soon.
                for (int ms = 0; ms < st.monitorPeriod * 1000 && !interrupt.Take(); ms += 100) c.clock->SleepMs(100);
            }
            if (interrupt.Take()) break;
            const SmartClick click = SmartTimerTick(sc);
            // The exit status reflects the last read only.
            exit = ReadExit(click);
            if (json) {
                // One object a line, each with the log lines of its own read.
                std::fputs((Json(st, &memory).dump() + "\n").c_str(), c.out);
                // Clearing after each line keeps the next object's log to its own read.
                memory.Clear();
            } else {
                PrintTable(c, st, true);
            }
        }
        // The monitor returns the last read's status directly, without going through finish.
        SmTimerChkClick(sc, false);
        c.ata.log = printing;
        return exit;
    }

    ClearBreakRequest(c.ata);
    bool ok = true;
    if (action == "on") {
        ok = SmartOnBtnClick(sc);
    } else if (action == "off") {
        ok = SmartOffBtnClick(sc);
    } else if (action == "autosave-on") {
        ok = SmartAutosaveOnBtnClick(sc);
    } else if (action == "autosave-off") {
        ok = SmartAutosaveOffBtnClick(sc);
    } else if (action == "test") {
        // Selects the test kind as the window's list would. The number is set only for the
        // vendor-specific item.
        SmScanBoxChange(sc, testItem);
        if (testItem == kVendorSpecificItem) SetTestNumber(sc, testNumber);
        ok = BeginSmartTest(sc);
    } else if (action == "abort") {
        ok = AbortSmartTest(sc);
    }
    // ok gives 0 and a failure gives 1; finish can still turn either into 2.
    return finish(ok ? kExitOk : kExitFailure);
}

}  // namespace kvl::cli
