#pragma once
// What every command runs on: the port space (the virtual machine or the real ports), the
// clock, the printing event log and the channel context, built from the access options.
#include <cstdio>
#include <memory>
#include <string>

#include "ata/ata_channel.h"
#include "ata/clock.h"
#include "cli/log_printer.h"
#include "cli/options.h"
#include "sim/virtual_machine.h"

namespace kvl::cli {

struct CliContext {
    AccessOptions options;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<VirtualMachine> machine;  // with --sim
    std::unique_ptr<PortSpace> ports;         // with --ports
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    PrintingEventLog log{stdout};
    AtaContext ata;

    CliContext() = default;
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;
};

// Builds the context: the machine from its profile (or the port grant for --ports), the
// clock (virtual by default on the virtual drive, real on real ports; a real clock is
// measured first), the time-outs of the default settings (BSY 15 s, DRQ 100 ms, ready 2 s),
// the channel ports with status at the alternate port, the device and 48-bit switches.
// Null with a message when the profile is wrong or the ports are refused.
std::unique_ptr<CliContext> OpenAccess(const AccessOptions& options, std::string& error);

}  // namespace kvl::cli
