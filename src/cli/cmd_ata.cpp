// ata FEAT COUNT LBAL LBAM LBAH DEV CMD: one non-data command as the primitives send it.
#include <cstdio>

#include "ata/task_file.h"
#include "cli/commands.h"

namespace kvl::cli {

int RunAta(CliContext& c, const CommandArgs& args) {
    uint8_t r[7] = {};
    bool ok = args.size() == 7;
    for (size_t i = 0; ok && i < 7; ++i) ok = ParseHexByte(args[i], r[i]);
    if (!ok) {
        std::fprintf(c.err, "ata takes seven hexadecimal bytes: FEAT COUNT LBAL LBAM LBAH DEV CMD\n");
        return kExitUsage;
    }
    ClearBreakRequest(c.ata);
    const CommandResult result = NonDataCommand(c.ata, AtaCommand::Raw(r[0], r[1], r[2], r[3], r[4], r[5], r[6]));
    std::fprintf(c.out, "%s\n", RegisterLine(c).c_str());
    // No device answers with DRDY clear (an empty position reads 00h): nothing was done.
    if (result && !(result.status & ata::kDrdy)) {
        std::fprintf(c.err, "Command %02Xh failed: no ready device (Status %02Xh, DRDY clear)\n", r[6], result.status);
        return kExitFailure;
    }
    if (result) return kExitOk;
    // A time-out or the drive's error, named as everywhere else.
    std::fprintf(c.err, "Command %02Xh failed:%s\n", r[6], ErrorText(result).c_str());
    return kExitFailure;
}

}  // namespace kvl::cli
