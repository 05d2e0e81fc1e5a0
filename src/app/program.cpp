/*
 * Parses the command line into ProgramOptions, describes the chosen access mode, checks whether a
 * display is reachable, and builds the Program that owns the drive's port space. The constructor
 * takes one of three paths: a whole disk through ATA pass-through, which is reopened shared when
 * something holds it, the legacy I/O ports, or the virtual machine. Every path ends by pointing
 * the AtaContext at the port space and the clock, and only then is the Shell made from it.
 * MakeDiskDevice runs later and picks the API path from what the constructor set up.
 */
#include "app/program.h"

#include "ata/direct_port_space.h"
#include "ata/sg_io_transport.h"
#include "sim/sim_profiles.h"

namespace kvl {

const char* const kProgramUsage =
    "usage: korvelin [--sim[=PROFILE]] [--ports] [--device [PATH]] [--screenshots DIR] [--startup-time]\n"
    "  --sim[=PROFILE]   the virtual drive (the default), with a profile's drive\n"
    "  --ports           the drive on the legacy I/O ports (needs the port grant)\n"
    "  --device PATH     a whole disk through ATA pass-through; without PATH, choose one of\n"
    "                    the disks (without a display, list them)\n"
    "  --screenshots DIR render every page to DIR as PNG and end\n"
    "  --startup-time    print how long the window took to show and end\n"
    "  --help            show this text\n"
    "  --version         show the program's version\n";

// A device path wins over --ports, which wins over the virtual drive. For example, "--ports
// --device /dev/sdb" gives "/dev/sdb (ATA pass-through)".
std::string UnderTestText(const ProgramOptions& options) {
    if (!options.device.empty()) return options.device + " (ATA pass-through)";
    if (options.ports) return "I/O ports";
    return "virtual drive (profile " + (options.simProfile.empty() ? std::string("default") : options.simProfile) + ")";
}

// A null or empty argument counts as unset. With no platform chosen, either display variable is
// enough: DISPLAY set and WAYLAND_DISPLAY unset returns an empty string.
std::string NoDisplayReason(const char* platform, const char* x11Display, const char* waylandDisplay) {
    const auto empty = [](const char* s) { return s == nullptr || *s == '\0'; };
    const std::string chosen = empty(platform) ? "" : platform;
    // A platform without a display server (offscreen, vnc, eglfs, ...) is the user's choice.
    if (!chosen.empty() && chosen.rfind("xcb", 0) != 0 && chosen.rfind("wayland", 0) != 0) return {};
    // rfind(prefix, 0) == 0 is a starts-with test, so any platform name beginning with "wayland"
    // or "xcb" takes these branches.
    if (chosen.rfind("wayland", 0) == 0)
        return empty(waylandDisplay) ? "no display: WAYLAND_DISPLAY is not set (use korvelin-cli without a display)" : "";
    if (chosen.rfind("xcb", 0) == 0)
        return empty(x11Display) ? "no display: DISPLAY is not set (use korvelin-cli without a display)" : "";
    if (empty(x11Display) && empty(waylandDisplay))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (use korvelin-cli without a display)";
    return {};
}

// The loop starts at index 1 to skip the program name, and later words override earlier ones:
// "--ports --sim" leaves ports false. An unknown word sets error and parsing goes on, so only the
// last unknown word is kept. A trailing "--screenshots" with no value also lands there as "Unknown
// option: --screenshots".
ProgramOptions ParseProgramOptions(const QStringList& args) {
    ProgramOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--ports")) {
            o.ports = true;
        } else if (a == QLatin1String("--device")) {
            // The path is the next word when it is one; without it the candidates are listed.
            if (i + 1 < args.size() && args[i + 1].contains(QLatin1Char('/'))) {
                o.device = args[++i].toStdString();
            } else {
                o.listDevices = true;
            }
        } else if (a.startsWith(QLatin1String("--device="))) {
            // mid(9) drops the nine characters of "--device=". An empty remainder means the disks
            // are listed instead.
            o.device = a.mid(9).toStdString();
            o.listDevices = o.device.empty();
        } else if (a == QLatin1String("--sim")) {
            o.ports = false;
        } else if (a.startsWith(QLatin1String("--sim="))) {
            o.ports = false;
            // mid(6) drops "--sim=".
            o.simProfile = a.mid(6).toStdString();
        } else if (a == QLatin1String("--image") && i + 1 < args.size()) {
            // --image selects the virtual drive, just as --sim does.
            o.ports = false;
            o.image = args[++i].toStdString();
        } else if (a == QLatin1String("--screenshots") && i + 1 < args.size()) {
            o.screenshotsDir = args[++i];
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--startup-time")) {
            o.startupTime = true;
        } else {
            o.error = QStringLiteral("Unknown option: ") + a;
        }
    }
    return o;
}

Program::Program(const ProgramOptions& options) {
    // contextLog_ forwards the channel's failure lines to whatever log ata holds when a line
    // arrives, so it needs ata's address before the channel is built.
    contextLog_.a = &ata;
    if (!options.device.empty()) {
        // The window may write at any time: the disk is taken exclusively when nothing holds it,
        // else it is used for reading only.
        const SystemDisks disks;
        // The disk is tried exclusively first. Two refusals reopen it shared and keep the first
        // message in ata.writeRefusal: an OsError containing " is in use", or a message saying
        // another program holds it. Any other failure is left as it is.
        device = OpenWholeDisk(options.device, true, disks);
        if (!device.Ok() && device.refusal == Transport::OsError && device.message.find(" is in use") != std::string::npos) {
            const std::string inUse = device.message;
            device = OpenWholeDisk(options.device, false, disks);
            ata.writeRefusal = inUse;
        } else if (!device.Ok() && device.message.find("held by another program") != std::string::npos) {
            const std::string held = device.message;
            device = OpenWholeDisk(options.device, false, disks);
            ata.writeRefusal = held;
        }
        // On failure io stays null and error carries the message, so ata.io is set to null below.
        if (!device.Ok()) {
            error = device.message;
        } else {
            transport = std::make_unique<SgIoTransport>(device.fd);
            auto channel = std::make_unique<PassThroughPortSpace>(*transport, clock, PassThroughPortSpace::Setup{options.device},
                                                                  &contextLog_, &ata.brk);
            // passThrough is a non-owning pointer. It is taken before ownership of the channel
            // moves into io on the next line.
            passThrough = channel.get();
            io = std::move(channel);
        }
    } else if (options.ports) {
        io = std::make_unique<DirectPortSpace>();
    } else {
        // The virtual machine: its drive sits on the secondary channel, where the program starts.
        io = MakeVirtualMachine(options.simProfile, clock, 0x170, 0x376, error, options.image);
    }
    ata.io = io.get();
    ata.clock = &clock;
    // The Shell is made last, once ata has its port space and its clock.
    shell = std::make_unique<Shell>(ata, time);
}

// Teardown runs in order: the Shell, then the port space, then the transport, then the disk's
// descriptor. This is the reverse of the order in which the constructor made them.
Program::~Program() {
    shell.reset();
    io.reset();
    transport.reset();
    CloseDisk(device);
}

// The pass-through channel comes first. With ports it is the system's disks, but only on Linux;
// elsewhere disk stays null. Otherwise it is a drive on the existing port space at base 0x170.
// With none of these, disk stays null.
void Program::MakeDiskDevice(bool ports) {
    if (passThrough) {
        disk = std::make_unique<PassThroughDiskDevice>(passThrough->PassThrough());
    } else if (ports) {
#if defined(__linux__)
        disk = std::make_unique<SgIoDiskDevice>();
#endif
    } else if (io) {
        disk = std::make_unique<PortDiskDevice>(*io, clock, 0x170);
    }
}

}  // namespace kvl
