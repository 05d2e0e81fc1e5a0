// read LBA: one sector through ReadSector, as a hex dump with the printable characters.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ata/task_file.h"
#include "cli/commands.h"

namespace kvl::cli {

namespace {

// Takes one to fifteen decimal digits. Fifteen digits stay below the int64 limit, so the 2^48
// check cannot be reached by an overflowed value. For example, 281474976710656 (2^48) is refused
// and 281474976710655 is accepted.
bool ParseLba(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 15) return false;
    int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    if (v >= (int64_t{1} << 48)) return false;
    out = v;
    return true;
}

}  // namespace

int RunRead(CliContext& c, const CommandArgs& args) {
    int64_t lba = 0;
    if (args.size() != 1 || !ParseLba(args[0], lba)) {
        std::fprintf(c.err, "read takes one LBA, a decimal number below 2^48\n");
        return kExitUsage;
    }
    ClearBreakRequest(c.ata);
    if (!ReadSector(c.ata, lba)) {
        // If the status still shows BSY, the error register is not read and code 0 goes to
        // ErrorText.
        const uint8_t code = (c.ata.io->In8(c.ata.ch.StatusPort) & ata::kBsy) ? 0 : ReadErrorIfAny(c.ata);
        std::fprintf(c.err, "Read error at LBA %lld:%s\n", static_cast<long long>(lba), ErrorText(code).c_str());
        return kExitFailure;
    }
    // The dump is 32 rows of 16 bytes, 512 bytes in all, with offsets from 000 to 1F0 in hex.
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.ata.ch.SectorBuf);
    for (int row = 0; row < 32; ++row) {
        std::fprintf(c.out, "%03X:", row * 16);
        for (int i = 0; i < 16; ++i) std::fprintf(c.out, " %02X", bytes[row * 16 + i]);
        std::fprintf(c.out, "  ");
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = bytes[row * 16 + i];
            // Bytes outside printable ASCII, 0x20 to 0x7E, are shown as '.'.
            std::fputc(b >= 0x20 && b < 0x7F ? b : '.', c.out);
        }
        std::fputc('\n', c.out);
    }
    return kExitOk;
}

}  // namespace kvl::cli
