#pragma once
// "Grant this process the I/O ports": the one operation start-up needs before the first port
// instruction. On Linux: iopl(3), else ioperm() on the ranges the program uses; on Windows the
// PortTalk driver bootstrap (port_driver_bootstrap.h).
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class PortDriverSystem;
class MessageSink;

struct PortGrantResult {
    bool granted = false;
    std::string reason;         // why not, in words a user can act on
    bool messageShown = false;  // the reason has been shown to the user already
};

struct PortRange {
    uint16_t first;
    uint16_t count;
};

// The ranges the program touches: both legacy channels, the custom channel, the PCI
// configuration ports, the speaker and the power adaptor.
std::vector<PortRange> ProgramPortRanges(uint16_t basePort, uint16_t ctrlPort);

// The system calls, behind an interface so the fallback order can be tested.
class IoPrivilege {
public:
    virtual ~IoPrivilege() = default;
    virtual int Iopl(int level) = 0;                                     // 0 or errno
    virtual int Ioperm(unsigned long from, unsigned long num, int on) = 0;  // 0 or errno
};

class LinuxIoPrivilege : public IoPrivilege {
public:
    int Iopl(int level) override;
    int Ioperm(unsigned long from, unsigned long num, int on) override;
};

PortGrantResult GrantPortAccess(IoPrivilege& sys, const std::vector<PortRange>& ranges);
// Through the PortTalk driver (Windows NT), installing it first when `autoInstallDriver` is set.
// The bootstrap shows its own messages, the closing one included.
PortGrantResult GrantThroughPortDriver(PortDriverSystem& sys, MessageSink& msg, bool autoInstallDriver);
// With the real system calls; on success the direct port space becomes usable.
// `autoInstallDriver` matters only where a driver grants the ports.
PortGrantResult GrantPortAccess(uint16_t basePort, uint16_t ctrlPort, bool autoInstallDriver = false);

bool PortAccessGranted();

}  // namespace kvl
