/*
 * Grants this process the I/O ports and records whether any grant has succeeded. On Linux,
 * GrantPortAccess first tries iopl(3) and otherwise calls ioperm range by range, through the
 * IoPrivilege interface. On Windows, the PortTalk bootstrap runs with the real Win32 binding. The
 * process-wide flag is set only after a real grant succeeds, and PortAccessGranted reads it.
 */
#include "ata/port_grant.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ata/port_driver_bootstrap.h"

#if defined(__linux__)
#include <sys/io.h>
#elif defined(_WIN32)
#include "ata/port_driver_win32.h"
#endif

namespace kvl {

namespace {
// Set by the real-system GrantPortAccess only and never cleared; it is atomic so any thread may
// read it.
std::atomic<bool> g_granted{false};

// EPERM gets its own text naming the two ways to get the privilege; every other errno is spelled
// out by strerror.
std::string DeniedReason(int err) {
    if (err == EPERM) {
        return "Access to the I/O ports was refused: run as root or give the program CAP_SYS_RAWIO";
    }
    return std::string("Access to the I/O ports was refused: ") + std::strerror(err);
}
}  // namespace

// For base 0170h and control port 0376h, the power adaptor port is 0186h and the selected channel
// repeats the secondary channel's ranges.
std::vector<PortRange> ProgramPortRanges(uint16_t basePort, uint16_t ctrlPort) {
    return {
        {0x0042, 2},                              // speaker timer 42h-43h
        {0x0061, 1},                              // speaker gate
        {0x0170, 8}, {0x0376, 1},                 // secondary channel
        {0x01F0, 8}, {0x03F6, 1},                 // primary channel
        {0x0CF8, 8},                              // PCI configuration 0CF8h-0CFFh
        {basePort, 8}, {ctrlPort, 1},             // the selected channel
        {static_cast<uint16_t>(basePort + 0x16), 1},  // power adaptor
    };
}

int LinuxIoPrivilege::Iopl(int level) {
#if defined(__linux__)
    // Returns the errno value rather than -1 so the caller can word the refusal; off Linux the
    // result is always ENOSYS.
    return iopl(level) == 0 ? 0 : errno;
#else
    (void)level;
    return ENOSYS;
#endif
}

int LinuxIoPrivilege::Ioperm(unsigned long from, unsigned long num, int on) {
#if defined(__linux__)
    return ioperm(from, num, on) == 0 ? 0 : errno;
#else
    (void)from; (void)num; (void)on;
    return ENOSYS;
#endif
}

PortGrantResult GrantPortAccess(IoPrivilege& sys, const std::vector<PortRange>& ranges) {
    // A successful iopl(3) opens the whole port space, so the ranges are not needed. Otherwise the
    // first refused range ends the loop, and ranges granted before it stay granted.
    if (sys.Iopl(3) == 0) return {true, {}};
    for (const PortRange& r : ranges) {
        const int err = sys.Ioperm(r.first, r.count, 1);
        if (err != 0) return {false, DeniedReason(err)};
    }
    return {true, {}};
}

PortGrantResult GrantThroughPortDriver(PortDriverSystem& sys, MessageSink& msg, bool autoInstallDriver) {
    PortGrantResult result;
    result.granted = BootstrapPortAccess(sys, msg, autoInstallDriver);
    if (!result.granted) {
        // messageShown tells the caller not to show this reason again, since the bootstrap has
        // already shown its closing message.
        result.reason = "PortTalk driver not installed!";
        result.messageShown = true;
    }
    return result;
}

PortGrantResult GrantPortAccess(uint16_t basePort, uint16_t ctrlPort, bool autoInstallDriver) {
#if defined(_WIN32)
    // The PortTalk driver opens every port to the process.
    (void)basePort;
    (void)ctrlPort;
    Win32PortDriverSystem sys;
    Win32MessageBox messages;
    PortGrantResult result = GrantThroughPortDriver(sys, messages, autoInstallDriver);
#else
    (void)autoInstallDriver;  // the kernel grants the ports itself: no driver to install
    LinuxIoPrivilege sys;
    PortGrantResult result = GrantPortAccess(sys, ProgramPortRanges(basePort, ctrlPort));
#endif
    if (result.granted) g_granted = true;
    return result;
}

bool PortAccessGranted() { return g_granted.load(); }

}  // namespace kvl
