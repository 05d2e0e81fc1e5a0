#pragma once
// What every command runs on: the port space (the virtual machine or the real ports), the
// clock, the printing event log and the channel context, built from the access options.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ata/ata_channel.h"
#include "ata/block_device.h"
#include "ata/clock.h"
#include "ata/os_access.h"
#include "ata/pass_through_port_space.h"
#include "cli/log_printer.h"
#include "identify/passport.h"
#include "cli/options.h"
#include "sim/virtual_machine.h"

namespace kvl::cli {

struct CliContext {
    AccessOptions options;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<VirtualMachine> machine;  // with --sim
    std::unique_ptr<PortSpace> ports;         // with --ports
    OpenedDisk disk;                          // with --device
    std::unique_ptr<ScsiTransport> transport;
    std::unique_ptr<PassThroughPortSpace> passThrough;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    PrintingEventLog log{stdout};
    AtaContext ata;

    CliContext() = default;
    ~CliContext() { CloseDisk(disk); }
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;
};

// Builds the context: the machine from its profile (or the port grant for --ports), the
// clock (virtual by default on the virtual drive, real on real ports; a real clock is
// measured first), the time-outs of the default settings (BSY 15 s, DRQ 100 ms, ready 2 s),
// the channel ports with status at the alternate port, the device and 48-bit switches.
// With --device the disk is opened for pass-through (exclusively when the command writes).
// Null with a message when the profile is wrong, the ports are refused or the disk cannot be used;
// `refused` tells a disk this program refused before anything was sent (not a whole disk, or held
// by something while the command writes), as against one that could not be reached.
std::unique_ptr<CliContext> OpenAccess(const AccessOptions& options, std::string& error, bool* refused = nullptr);

// The operating-system path (--api N): the virtual machine's drives, the disk of --device as
// drive 0, or the whole disks of the system; both null where the platform has none. The access
// writes to the context's log as it is when the path is opened.
struct OsPath {
    std::unique_ptr<DiskIoctlDevice> device;
    std::unique_ptr<OsDriveAccess> access;
};
// With `apiDrive` 0 or more the passport options are switched to that drive of the path.
OsPath OpenOsPath(CliContext& c, PassportOptions& opt, int apiDrive);

// Whether COMMAND with ARGS may write to the drive: a write scan or one with a remap or erase
// action, the commands that send whatever they are given (ata, shell), and the switches that
// change the drive (cache, lookahead, mbr-signature).
bool CommandWrites(const std::string& command, const std::vector<std::string>& args);

}  // namespace kvl::cli
