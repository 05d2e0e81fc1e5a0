// regs: the two registers the indicators show; reset: a software reset and the whole task file
// after it, where the device leaves its signature.
#include <cstdio>

#include "ata/task_file.h"
#include "cli/commands.h"

namespace kvl::cli {

int RunRegs(CliContext& c, const CommandArgs& args) {
    if (!args.empty()) {
        std::fprintf(c.err, "regs takes no arguments\n");
        return kExitUsage;
    }
    const uint8_t status = c.ata.io->In8(c.ata.ch.StatusPort);
    const uint8_t error = c.ata.io->In8(static_cast<uint16_t>(c.ata.ch.BasePort + 1));
    std::fprintf(c.out, "Status=%02X Error=%02X\n", status, error);
    return kExitOk;
}

int RunReset(CliContext& c, const CommandArgs& args) {
    if (!args.empty()) {
        std::fprintf(c.err, "reset takes no arguments\n");
        return kExitUsage;
    }
    ClearBreakRequest(c.ata);
    ResetDrive(c.ata);
    std::fprintf(c.out, "%s\n", RegisterLine(c).c_str());
    return IsBusy(c.ata) ? kExitFailure : kExitOk;
}

}  // namespace kvl::cli
