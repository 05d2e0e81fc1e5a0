// regs: the two registers the indicators show.
#include <cstdio>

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

}  // namespace kvl::cli
