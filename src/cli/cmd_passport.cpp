// passport: the drive's passport as the window shows it: the event-log lines, then the rows in
// the clipboard format; --json gives the decoded fields and the rows instead.
#include <cstdio>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

#include "ata/os_access.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "cli/commands.h"

namespace kvl::cli {

namespace {

// Printed to out on -h or --help, and to err after an unknown option.
const char kUsage[] =
    "Usage: korvelin-cli [access options] passport [options]\n"
    "\n"
    "Reads the drive's passport (IDENTIFY DEVICE) and prints the event log and the passport rows.\n"
    "\n"
    "Options:\n"
    "  --only-ec        send only IDENTIFY (no native-max, transfer-mode or power-mode probe)\n"
    "  --reset          reset the drive before IDENTIFY\n"
    "  --api N          read through the operating-system path, physical drive N: on the\n"
    "                   virtual drive 0 is the master and 1 the slave; with --ports N counts\n"
    "                   the whole disks in /sys/block, in name order, that answer an ATA\n"
    "                   PASS-THROUGH(16) IDENTIFY through SG_IO; with --device 0 is that disk\n"
    "  --save DIR       save the passport file into DIR as the window does\n"
    "  --file FILE      show a saved passport file instead of reading the drive\n"
    "  --json           print the decoded fields and the rows as JSON\n";

// A flat object whose keys match the DrivePassport field names, one for one.
nlohmann::json PassportJson(const DrivePassport& p) {
    return {{"Model", p.Model},
            {"Firmware", p.Firmware},
            {"Serial", p.Serial},
            {"LbaSupported", p.LbaSupported},
            {"Lba48Supported", p.Lba48Supported},
            {"SataDevice", p.SataDevice},
            {"MaxLba", p.MaxLba},
            {"HpaSupported", p.HpaSupported},
            {"NativeMaxLba", p.NativeMaxLba},
            {"HpaValue", p.HpaValue},
            {"HpaStep", p.HpaStep},
            {"SmartSupported", p.SmartSupported},
            {"SmartEnabled", p.SmartEnabled},
            {"LookAheadOn", p.LookAheadOn},
            {"WriteCacheOn", p.WriteCacheOn},
            {"AamSupported", p.AamSupported},
            {"AamValue", p.AamValue},
            {"ApmSupported", p.ApmSupported},
            {"ApmValue", p.ApmValue},
            {"DmaSupported", p.DmaSupported},
            {"UdmaMode", p.UdmaMode},
            {"SecuritySupported", p.SecuritySupported},
            {"SecurityEnabled", p.SecurityEnabled},
            {"SecurityLocked", p.SecurityLocked},
            {"SecurityFrozen", p.SecurityFrozen},
            {"SecurityCountExpired", p.SecurityCountExpired},
            {"SecurityLevelMax", p.SecurityLevelMax},
            {"EraseMinutes", p.EraseMinutes},
            {"VendorCode", p.VendorCode}};
}

// Takes one to three decimal digits with no sign or spaces, so the largest value is 999. For
// example, "300" parses but the caller refuses it, and "0007" fails on length. On failure value
// may already hold part of the number.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

}  // namespace

int RunPassport(CliContext& c, const CommandArgs& args) {
    PassportOptions opt;
    bool json = false, save = false, fileGiven = false;
    // Stays -1 when --api is not given, and is passed to OpenOsPath as it is.
    int apiDrive = -1;
    std::filesystem::path file;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last falls through to the unknown-option branch.
        const bool hasValue = i + 1 < args.size();
        if (a == "--only-ec") {
            opt.OnlyEc = true;
        } else if (a == "--reset") {
            opt.ResetPlus = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--api" && hasValue) {
            // The parse limits the number to 999; this check narrows it to 0-255.
            if (!ParseNumber(args[++i], apiDrive) || apiDrive > 255) {
                std::fprintf(c.err, "passport: --api needs a drive number 0-255\n");
                return kExitUsage;
            }
        } else if (a == "--save" && hasValue) {
            save = true;
            // The folder is checked only after every argument has been read, so the order of
            // options does not matter.
            opt.LogsFolder = args[++i];
        } else if (a == "--file" && hasValue) {
            file = args[++i];
            fileGiven = true;
            if (file.empty()) {
                std::fprintf(c.err, "passport: --file needs a file name\n");
                return kExitUsage;
            }
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "passport: unknown option %s\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    // A missing folder stops the command before the drive or the OS path is touched.
    if (save && !std::filesystem::is_directory(opt.LogsFolder)) {
        std::fprintf(c.err, "passport: no such folder: %s\n", opt.LogsFolder.string().c_str());
        return kExitUsage;
    }
    // Saving is turned on only together with a folder, so SaveBin is never set without LogsFolder.
    opt.SaveBin = save;

    // With --json the log lines go into the JSON, not onto the terminal.
    MemoryEventLog memory;
    EventLog* const printing = c.ata.log;
    // The printing sink is put back before any output, so the JSON is not mixed with log lines.
    if (json) c.ata.log = &memory;

    // Opened before either branch; apiDrive is passed as it is, -1 included, when --api was not
    // given.
    const OsPath os = OpenOsPath(c, opt, apiDrive);

    PassportState st;
    PassportContext pc{c.ata, st, opt, nullptr, os.access.get()};
    bool ok;
    // With --file the drive is not read at all. Any fileProblem is printed, whether or not the
    // open counted as Ok.
    if (fileGiven) {
        ok = OpenPassportFile(pc, file).Ok();
        if (!st.fileProblem.empty()) std::fprintf(c.err, "passport: %s\n", st.fileProblem.c_str());
    } else {
        ClearBreakRequest(c.ata);
        ok = PASSBtnClick(pc);
    }
    c.ata.log = printing;

    // The passport fields are written even when ok is false, so they may be only partly filled.
    if (json) {
        nlohmann::json j;
        j["ok"] = ok;
        j["passport"] = PassportJson(st.passport);
        j["rows"] = nlohmann::json::array();
        for (const auto& r : st.rows) j["rows"].push_back({{"label", r.label}, {"value", r.value}, {"remark", r.remark}});
        j["log"] = nlohmann::json::array();
        for (const auto& r : memory.Rows()) j["log"].push_back({{"text", r.text}, {"kind", r.kind}});
        std::fputs((j.dump(2) + "\n").c_str(), c.out);
    } else if (!st.rows.empty()) {
        // In text mode the rows are printed only when there are any. The log lines have already
        // gone to the terminal.
        std::fputs(("\n" + PassportClipboardText(st.rows)).c_str(), c.out);
    }
    // Checked after the output, so the rows still print. A failed save then returns the usage code
    // even when the read itself succeeded.
    if (!st.saveProblem.empty()) {
        std::fprintf(c.err, "passport: cannot write %s\n", st.saveProblem.c_str());
        return kExitUsage;
    }
    return ok ? kExitOk : kExitFailure;
}

}  // namespace kvl::cli
