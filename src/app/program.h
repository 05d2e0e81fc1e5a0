#pragma once
// What the window runs on: the command line's access mode, the clock, the port space, the
// drive context and the shell state, owned in one place.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "ata/ata_channel.h"
#include "ata/clock.h"
#include "ata/block_device.h"
#include "ata/os_access.h"
#include "ata/pass_through_port_space.h"
#include "base/local_time.h"
#include "shell/shell.h"

namespace kvl {

// korvelin [--sim[=PROFILE]] [--image FILE] [--ports] [--device [PATH]] [--screenshots DIR] [--startup-time]
//          [--help] [--version]
struct ProgramOptions {
    bool help = false;          // print the usage and end (no display needed)
    bool version = false;       // print the version and end (no display needed)
    bool ports = false;         // real I/O ports after the grant
    std::string device;         // a whole disk through ATA pass-through
    bool listDevices = false;   // --device without a path: pick a disk (without a display, list them)
    std::string simProfile;     // the virtual drive's profile ("" = default)
    std::string image;          // --image FILE: the virtual drive on a raw disk image (read-only)
    QString screenshotsDir;     // render every page to DIR and end
    bool startupTime = false;   // print the time from process start to the window shown
    QString error;              // an unknown option
};

ProgramOptions ParseProgramOptions(const QStringList& args);

// What the window's commands reach, for its title and first log lines: "virtual drive (profile
// default)", "I/O ports" or the disk's path.
std::string UnderTestText(const ProgramOptions& options);

// The usage text of --help and of a wrong option.
extern const char* const kProgramUsage;

// Why the window cannot open on this system's display ("" when it can): the platform Qt would
// choose needs a display server and the environment names none. Qt itself would abort.
std::string NoDisplayReason(const char* platform, const char* x11Display, const char* waylandDisplay);

class Program {
public:
    explicit Program(const ProgramOptions& options);
    ~Program();
    RealClock clock;
    SystemTimeSource time;
    std::unique_ptr<PortSpace> io;  // null when the virtual machine could not be built
    std::string error;              // why not
    AtaContext ata;
    std::unique_ptr<Shell> shell;
    // The operating-system path of API access, made once the clock is measured: the disks of
    // the system (SG_IO) with real ports, the machine's own drives otherwise.
    std::unique_ptr<DiskIoctlDevice> disk;
    void MakeDiskDevice(bool ports);

    // With --device: the disk, its transport and the pass-through channel (`io` then points at
    // it). Opened exclusively unless something holds the disk; then ata.writeRefusal says what.
    OpenedDisk device;
    std::unique_ptr<ScsiTransport> transport;
    PassThroughPortSpace* passThrough = nullptr;

private:
    // The channel's failure lines go to whichever log the drive context uses at the time.
    struct ContextLog : EventLog {
        AtaContext* a = nullptr;
        void AddLogLine(std::string_view text, bool replaceLast, int kind) override {
            if (a && a->log) a->log->AddLogLine(text, replaceLast, kind);
        }
    } contextLog_;
};

}  // namespace kvl
