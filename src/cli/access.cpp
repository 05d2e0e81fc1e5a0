/*
 * Builds the context every command runs on: a clock, one of three port backends chosen by the
 * access mode (pass-through over a whole disk, the virtual machine, or directly granted ports),
 * and the AtaContext wired to them. It also makes the operating-system path device that matches
 * that backend, and decides whether a command line may write. OpenAccess has to run first, because
 * OpenOsPath reads the machine, pass-through and log it set up.
 */
#include "cli/access.h"

#include <algorithm>

#include "ata/direct_port_space.h"
#include "ata/port_grant.h"
#include "ata/sg_io_transport.h"
#include "ata/task_file.h"
#include "ata/time_base.h"
#include "ata/virtual_clock.h"
#include "sim/sim_profiles.h"

namespace kvl::cli {

std::unique_ptr<CliContext> OpenAccess(const AccessOptions& options, std::string& error, bool* refused) {
    auto c = std::make_unique<CliContext>();
    c->options = options;
    const bool sim = options.mode == AccessMode::Sim;
    // The clock is virtual when asked for, or in sim mode when no clock was chosen. Every other
    // case measures the real CPU frequency under a FIFO priority boost, and that figure also feeds
    // a.time below.
    const bool virtualClock = options.clock == ClockKind::Virtual || (sim && options.clock == ClockKind::Default);

    double mhz = 0;
    if (virtualClock) {
        auto clock = std::make_unique<VirtualClock>();
        mhz = clock->NominalMHz();
        c->clock = std::move(clock);
    } else {
        auto clock = std::make_unique<RealClock>();
        SchedFifoBoost boost;
        mhz = MeasureCpuMHz(*clock, boost);
        clock->SetNominalMHz(mhz);
        c->clock = std::move(clock);
    }

    // Each branch either sets a.io or returns null with `error` filled, so the channel setup below
    // never runs without a port space.
    if (options.mode == AccessMode::Device) {
        c->disk = OpenWholeDisk(options.device, options.writes, SystemDisks());
        if (!c->disk.Ok()) {
            error = c->disk.message;
            // `refused` is optional; when given, it tells a disk this program refused apart from
            // one that could not be reached.
            if (refused) *refused = c->disk.refused;
            return nullptr;
        }
        c->transport = std::make_unique<SgIoTransport>(c->disk.fd);
        PassThroughPortSpace::Setup setup{options.device, options.base, options.ctrl, 15000, !options.pio};
        c->passThrough = std::make_unique<PassThroughPortSpace>(*c->transport, *c->clock, setup, &c->log, &c->ata.brk);
        c->ata.io = c->passThrough.get();
        // Commands check a non-empty writeRefusal before writing, as RunAam does; it is set only
        // for a device opened without writes.
        if (!options.writes) c->ata.writeRefusal = options.device + " is open for reading only, nothing is written to it";
    } else if (sim) {
        c->machine = MakeVirtualMachine(options.profile, *c->clock, options.base, options.ctrl, error, options.image);
        if (!c->machine) return nullptr;
        c->ata.io = c->machine.get();
    } else {
        const PortGrantResult grant = GrantPortAccess(options.base, options.ctrl);
        if (!grant.granted) {
            error = "no access to the I/O ports: " + grant.reason;
            return nullptr;
        }
        c->ports = std::make_unique<DirectPortSpace>();
        c->ata.io = c->ports.get();
    }

    AtaContext& a = c->ata;
    a.clock = c->clock.get();
    a.log = &c->log;
    a.time.SetCpuMHz(mhz);
    SetDefaultTimeouts(a);
    a.ch.BasePort = options.base;
    a.ch.CtrlPort = options.ctrl;
    // Status is read at the control port, the alternate status, not at base + 7.
    a.ch.StatusPort = options.ctrl;  // "alt-st" is on by default
    // 0x10 is the device-select bit of the device register for the slave; the master uses 0.
    a.ch.DevBit = options.slave ? 0x10 : 0x00;
    a.ch.Lba48 = options.lba48;
    a.ignoreDrdy = options.ignoreDrdy;
    ClearBreakRequest(a);
    // As at start-up: a first device-register write, then the device selection.
    a.io->Out8(static_cast<uint16_t>(a.ch.BasePort + 6), 0xA0);
    SelectDevice(a);
    return c;
}

namespace {

std::unique_ptr<DiskIoctlDevice> MakeOsDevice(CliContext& c) {
    // The order matters: the virtual machine comes first, then the pass-through disk, and
    // otherwise the system's disks on Linux. Other platforms get null, and OpenOsPath then leaves
    // `access` null too.
    if (c.machine) return std::make_unique<PortDiskDevice>(*c.machine, *c.clock, c.ata.ch.BasePort);
    if (c.passThrough) return std::make_unique<PassThroughDiskDevice>(c.passThrough->PassThrough());
#if defined(__linux__)
    return std::make_unique<SgIoDiskDevice>();
#else
    return nullptr;
#endif
}

}  // namespace

OsPath OpenOsPath(CliContext& c, PassportOptions& opt, int apiDrive) {
    OsPath path;
    path.device = MakeOsDevice(c);
    // The access is made only when a device exists, and it is bound to the log the context has at
    // this point.
    if (path.device) path.access = std::make_unique<OsDriveAccess>(*path.device, *c.ata.log);
    if (apiDrive >= 0) {
        // A drive number takes passport reads off PIO and onto the operating-system path.
        opt.PioMode = false;
        opt.ApiDriveNumber = static_cast<uint8_t>(apiDrive);
    }
    return path;
}

// The decision goes by command name, then by arguments; unknown commands count as not writing. For
// example, "scan --op write" writes and "scan --op read" does not; "aam 200" writes and a bare
// "aam" does not.
bool CommandWrites(const std::string& command, const std::vector<std::string>& args) {
    if (command == "ata" || command == "shell") return true;
    // The seek test's fourth mode rewrites sectors; an AAM level is a feature the disk keeps.
    if (command == "aam") return !args.empty();
    if (command == "seek") {
        // Flags are matched as adjacent pairs, so a trailing "--mode" with no value counts as no
        // match.
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--mode" && args[i + 1] == "bad") return true;
        }
        return false;
    }
    if (command == "security") {
        for (const char* a : {"lock", "unlock", "disable", "erase"})
            if (std::find(args.begin(), args.end(), a) != args.end()) return true;
        return false;
    }
    if (command == "hpa") return std::find(args.begin(), args.end(), "--set") != args.end();
    if (command == "cache" || command == "lookahead" || command == "mbr-signature") return true;
    if (command != "scan" && command != "report") return false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--op" && args[i + 1] == "write") return true;
        if (args[i] == "--action" && (args[i + 1] == "remap" || args[i + 1] == "erase")) return true;
    }
    return false;
}

}  // namespace kvl::cli
