// hpa: the drive's native size ("RHPA"), or a new maximum address ("HPA") for this power cycle
// (--temp) or for good (--yes answers the warning). The size is taken strictly: a slip that the
// window's box would read as another size never reaches the drive.
#include <cstdio>
#include <optional>
#include <string>

#include "base/decimal_size.h"
#include "base/parse_sector_count.h"
#include "cli/commands.h"
#include "service/hpa.h"

namespace kvl::cli {

namespace {

const char kUsage[] =
    "Usage: korvelin-cli [access options] hpa [--set SIZE [--temp] [--yes]]\n"
    "\n"
    "Without --set reads the drive's native size (READ NATIVE MAX ADDRESS).\n"
    "\n"
    "Options:\n"
    "  --set SIZE   set the maximum address so that the drive shows SIZE sectors: digits with\n"
    "               an optional unit K, M, G, T (binary, \"100Mb\", \"204G\") or % of the\n"
    "               current size (\"17%\"); from 1 sector to the drive's native size\n"
    "  --temp       only until the drive is powered off (otherwise the size is kept for good)\n"
    "  --yes        answer Yes to the warning a permanent size asks\n";

// "Current size: 312500000 LBAs, 160.0 GB (149.0 GiB)"
void PrintSize(CliContext& c, const char* name, int64_t sectors) {
    std::fprintf(c.out, "%s: %lld LBAs, %s\n", name, static_cast<long long>(sectors),
                 DecimalSizeWithBinary(BytesOfSectors(sectors)).c_str());
}

struct CliHpaHost : HpaHost {
    CliContext& c;
    bool yes;
    CliHpaHost(CliContext& cc, bool y) : c(cc), yes(y) {}
    bool Confirm(const std::string& text) override { return AnswerWarning(c, "hpa", yes, text); }
};

}  // namespace

int RunHpa(CliContext& c, const CommandArgs& args) {
    bool set = false, temp = false, yes = false;
    std::string size;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--set" && i + 1 < args.size()) {
            set = true;
            size = args[++i];
        } else if (a == "--temp") {
            temp = true;
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, c.out);
            return kExitOk;
        } else {
            std::fprintf(c.err, "hpa: unknown option %s\n", a.c_str());
            std::fputs(kUsage, c.err);
            return kExitUsage;
        }
    }
    if (!set && (temp || yes)) {
        std::fprintf(c.err, "hpa: --temp and --yes go with --set\n");
        return kExitUsage;
    }
    if (set && !SizeTextWellFormed(size)) {
        std::fprintf(c.err, "hpa: --set takes a number or a size such as 100M, 204G or 17%%, not '%s'\n", size.c_str());
        return kExitUsage;
    }

    PassportOptions popt;
    PassportState pst;
    PassportContext pc{c.ata, pst, popt, nullptr, nullptr};
    // The drive's size (for "%") and its addressing, as the window has them from its passport.
    if (!GetPassport(pc, false, true)) return kExitFailure;
    if (!set) {
        if (!NHPABtnClick(pc)) return kExitFailure;
        PrintSize(c, "Native size", pst.passport.NativeMaxLba);
        PrintSize(c, "Current size", pst.passport.MaxLba);
        return kExitOk;
    }
    // The size as the drive would get it, judged before anything is sent.
    const std::optional<int64_t> sectors = ParseSectorCount(size, pst.passport.MaxLba);
    if (!sectors || *sectors < 1) {
        std::fprintf(c.err, "hpa: --set %s gives no sector; nothing sent\n", size.c_str());
        return kExitUsage;
    }
    const int64_t native = pst.passport.NativeMaxLba;
    if (native > 0 && *sectors > native) {
        std::fprintf(c.err, "hpa: %lld sectors is more than the drive's native size, %lld LBAs; nothing sent\n",
                     static_cast<long long>(*sectors), static_cast<long long>(native));
        return kExitUsage;
    }
    CliHpaHost host(c, yes);
    HpaContext hc{pc, temp, &host, nullptr};
    const HpaOutcome r = HpaBtnClick(hc, size);
    if (r == HpaOutcome::Set) {
        PrintSize(c, "Current size", pst.passport.MaxLba);
        return kExitOk;
    }
    return r == HpaOutcome::Cancelled ? kExitUsage : kExitFailure;
}

}  // namespace kvl::cli
