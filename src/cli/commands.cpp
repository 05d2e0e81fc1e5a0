#include "cli/commands.h"

#include <cstdio>

namespace kvl::cli {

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
        {"seek", "[--start LBA] [--end LBA] [--mode seek|verify|read|bad] ... (seek --help)",
         "seek test: random single-sector commands, the average seek time", RunSeek},
        {"aam", "[LEVEL|min|off]", "acoustic management: show the level, or set it", RunAam},
    };
    return table;
}

const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& c : CommandTable()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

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

}  // namespace kvl::cli
