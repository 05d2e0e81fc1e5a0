/*
 * Maps each command name to its usage text, one-line summary and run function, and gathers the
 * helpers that several commands share. A name typed on the command line or on a shell line is
 * looked up in the table, and the matching function gets the context and the remaining arguments.
 * The helpers write to the streams they are given and turn the outcome into an exit status, a yes
 * or no answer, or a register line. Nothing here keeps state apart from the table, which is built
 * once.
 */
#include "cli/commands.h"

#include <cstdio>

namespace kvl::cli {

// The function-local static is built once on first use, and the returned reference stays valid for
// the program's life. All 22 names are distinct, so a lookup can match at most one row.
const std::vector<CliCommand>& CommandTable() {
    static const std::vector<CliCommand> table = {
        {"regs", "", "print the Status and Error registers", RunRegs},
        {"reset", "", "reset the drive (SRST), print the registers: the device signature", RunReset},
        {"ata", "FEAT COUNT LBAL LBAM LBAH DEV CMD", "send a non-data command (hex bytes), print the registers", RunAta},
        {"read", "LBA", "read one sector and print it as a hex dump", RunRead},
        {"passport", "[--only-ec] [--reset] [--api N] [--save DIR] [--file FILE] [--json]",
         "read the drive's passport (or show a saved one) and print its rows", RunPassport},
        {"smart", "[ACTION] [options] (smart --help)",
         "S.M.A.R.T.: attributes, status, switches, self-tests, the monitor", RunSmart},
        {"shell", "", "run commands from standard input, one a line, in one power cycle", RunShell},
        {"scan", "[--start LBA] [--end LBA] [--op verify|read|write] ... (scan --help)",
         "surface scan: time every block, print the log, the counters and the map", RunScan},
        {"security", "[status|lock|unlock|disable|erase] [options] (security --help)",
         "ATA security: the state, set or remove a password, the security erase", RunSecurity},
        {"hpa", "[--set SIZE [--temp] [--yes]]", "host protected area: the native size, or a new maximum address", RunHpa},
        {"sleep", "", "spin the drive down (STANDBY IMMEDIATE)", RunSleep},
        {"recal", "", "recalibrate (RECALIBRATE)", RunRecal},
        {"cache", "on|off", "switch the write cache on or off, print the passport's state", RunCache},
        {"lookahead", "on|off", "switch the read look-ahead on or off, print the passport's state", RunLookAhead},
        {"mbr-signature", "on|off --yes", "put or clear the 55AAh signature of sector 0 (writes it)", RunMbrSignature},
        {"rpm", "[--random]", "measure the spindle speed (3.7 s of single-sector reads)", RunRpm},
        {"power", "on|off", "switch the drive's power through the PC-3000 adaptor", RunPower},
        {"report", "--out FILE.html [--json FILE] [SCAN OPTIONS] | --from FILE.json --out FILE.html (report --help)",
         "drive report: S.M.A.R.T. before, a scan, S.M.A.R.T. after, as HTML and JSON", RunReport},
        {"partitions", "[--no-names] [--no-passport] [--json]", "list the partitions (MBR/EBR chain, GPT)", RunPartitions},
        {"pci", "[--all] [--mf] [--sysfs] [--json]", "scan the PCI bus for ATA controllers", RunPci},
        {"seek", "[--start LBA] [--end LBA] [--mode seek|verify|read|bad] ... (seek --help)",
         "seek test: random single-sector commands, the average seek time", RunSeek},
        {"aam", "[LEVEL|min|off]", "acoustic management: show the level, or set it", RunAam},
    };
    return table;
}

// Exact, case-sensitive linear search. An unknown name gives nullptr, which the shell reports as
// an unknown command.
const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& c : CommandTable()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// Status is read from the channel's StatusPort. Error through Device are read from BasePort+1 to
// BasePort+6. Example: base 1F0h reads ports 1F1h to 1F6h. The 160-byte buffer holds the seven
// fixed fields with room to spare.
std::string RegisterLine(CliContext& c) {
    PortSpace& io = *c.ata.io;
    const uint16_t base = c.ata.ch.BasePort;
    char text[160];
    std::snprintf(text, sizeof text, "Status=%02X Error=%02X Count=%02X LbaLow=%02X LbaMid=%02X LbaHigh=%02X Device=%02X",
                  io.In8(c.ata.ch.StatusPort), io.In8(static_cast<uint16_t>(base + 1)),
                  io.In8(static_cast<uint16_t>(base + 2)), io.In8(static_cast<uint16_t>(base + 3)),
                  io.In8(static_cast<uint16_t>(base + 4)), io.In8(static_cast<uint16_t>(base + 5)),
                  io.In8(static_cast<uint16_t>(base + 6)));
    return text;
}

// Prints one line per whole disk found under devDir and exits 0. If there are none, it prints a
// line to err and exits 1.
int ListWholeDisks(const SystemDisks& disks, std::FILE* out, std::FILE* err, const std::string& devDir) {
    const std::vector<DiskCandidate> found = ListDiskCandidates(disks, devDir);
    for (const DiskCandidate& d : found) std::fprintf(out, "%s\n", CandidateLine(d).c_str());
    if (!found.empty()) return kExitOk;
    std::fprintf(err, "korvelin-cli: no whole disks found (none in /sys/block has a device behind it)\n");
    return kExitFailure;
}

// The warning is always printed to c.err. Without yes, the command also prints how to go on and
// the function returns false.
bool AnswerWarning(CliContext& c, const char* command, bool yes, const std::string& text) {
    std::fprintf(c.err, "%s\n", text.c_str());
    if (!yes) std::fprintf(c.err, "%s: not done; add --yes to answer Yes\n", command);
    return yes;
}

}  // namespace kvl::cli
