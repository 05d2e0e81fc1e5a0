// The smallest client of the core: reads the passport of the default virtual drive and prints
// it, with no window and no command line around it.
#include <cstdio>

#include "ata/time_base.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "sim/sim_profiles.h"

int main() {
    kvl::VirtualClock clock;
    std::string error;
    auto drive = kvl::MakeVirtualMachine("default", clock, 0x170, 0x376, error);
    if (!drive) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    kvl::MemoryEventLog log;
    kvl::AtaContext ata;
    ata.io = drive.get();
    ata.clock = &clock;
    ata.log = &log;
    ata.time.SetCpuMHz(clock.NominalMHz());
    kvl::SetDefaultTimeouts(ata);  // busy 15 s, DRQ 100 ms, drive ready 2 s

    kvl::PassportState state;
    kvl::PassportOptions options;
    kvl::PassportContext passport{ata, state, options};
    const bool ok = kvl::GetPassport(passport, true, true);
    for (const kvl::LogRow& row : log.Rows()) std::printf("%s\n", row.text.c_str());
    for (const kvl::PassportRow& row : state.rows) {
        std::printf("%10s %-27s %s\n", row.label.c_str(), row.value.c_str(), row.remark.c_str());
    }
    return ok ? 0 : 1;
}
