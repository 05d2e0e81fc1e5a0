#include "app/program.h"

#include "ata/direct_port_space.h"
#include "sim/sim_profiles.h"

namespace kvl {

ProgramOptions ParseProgramOptions(const QStringList& args) {
    ProgramOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--ports")) {
            o.ports = true;
        } else if (a == QLatin1String("--sim")) {
            o.ports = false;
        } else if (a.startsWith(QLatin1String("--sim="))) {
            o.ports = false;
            o.simProfile = a.mid(6).toStdString();
        } else if (a == QLatin1String("--screenshots") && i + 1 < args.size()) {
            o.screenshotsDir = args[++i];
        } else if (a == QLatin1String("--startup-time")) {
            o.startupTime = true;
        } else {
            o.error = QStringLiteral("Unknown option: ") + a;
        }
    }
    return o;
}

Program::Program(const ProgramOptions& options) {
    if (options.ports) {
        io = std::make_unique<DirectPortSpace>();
    } else {
        // The virtual machine: its drive sits on the secondary channel, where the program starts.
        io = MakeVirtualMachine(options.simProfile, clock, 0x170, 0x376, error);
    }
    ata.io = io.get();
    ata.clock = &clock;
    shell = std::make_unique<Shell>(ata, time);
}

void Program::MakeDiskDevice(bool ports) {
    if (ports) {
#if defined(__linux__)
        disk = std::make_unique<SgIoDiskDevice>();
#endif
    } else if (io) {
        disk = std::make_unique<PortDiskDevice>(*io, clock, 0x170);
    }
}

}  // namespace kvl
