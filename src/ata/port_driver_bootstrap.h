#pragma once
// Windows NT: the PortTalk kernel driver grants a user process the I/O ports. This installs the
// driver as a service when asked to, starts it when it is not running, and asks it to open the
// ports to this process. The procedures run against PortDriverSystem (service control, files,
// the device) so they can be tested with a fake; the real binding is port_driver_win32.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvl {

namespace porttalk {
constexpr const char* kDevicePath = "\\\\.\\PortTalk";
constexpr const char* kServiceName = "PortTalk";
constexpr const char* kDriverFile = "PortTalk.sys";
constexpr const char* kDriverTarget = "\\Drivers\\PortTalk.sys";  // appended to the system directory
constexpr const char* kServiceBinary = "System32\\Drivers\\PortTalk.sys";

// Control codes: (9C40h << 16) | (access 0 << 14) | (function << 2) | buffered method 0.
constexpr uint32_t ControlCode(uint32_t function) { return (0x9C40u << 16) | (function << 2); }
constexpr uint32_t kRestrictAll = ControlCode(0x900);     // 9C402400h
constexpr uint32_t kAllowAccess = ControlCode(0x901);     // 9C402404h
constexpr uint32_t kEnableForProcess = ControlCode(0x903);  // 9C40240Ch

// The Windows error codes the procedures tell apart.
constexpr uint32_t kErrAccessDenied = 5;
constexpr uint32_t kErrInvalidName = 123;
constexpr uint32_t kErrServiceAlreadyRunning = 1056;
constexpr uint32_t kErrServiceDoesNotExist = 1060;
constexpr uint32_t kErrServiceExists = 1073;

// The longest path the platform's file functions take (MAX_PATH), terminator included.
constexpr size_t kMaxPath = 260;
}  // namespace porttalk

// The operating-system services the bootstrap uses. Handles are opaque; 0 means none.
// Every call that fails leaves its reason in LastError().
class PortDriverSystem {
public:
    using Handle = uintptr_t;
    virtual ~PortDriverSystem() = default;

    // The device: opened for reading, without sharing, existing only.
    virtual Handle OpenDevice(const char* path) = 0;
    virtual bool DeviceControl(Handle device, uint32_t code, const void* input, uint32_t inputSize) = 0;
    virtual void CloseDevice(Handle device) = 0;
    virtual uint32_t CurrentProcessId() = 0;

    // The service control manager, all access.
    virtual Handle OpenServiceManager() = 0;
    virtual Handle OpenDriverService(Handle manager, const char* name) = 0;
    virtual bool RunService(Handle service) = 0;  // starts it with no arguments
    // A kernel driver started on demand with normal error control; no group, tag, dependencies
    // or account.
    virtual Handle CreateDriverService(Handle manager, const char* name, const char* displayName,
                                       const char* binaryPath) = 0;
    virtual void CloseService(Handle service) = 0;
    virtual uint32_t LastError() = 0;

    // The system directory into `buffer` of `capacity` characters: its length when it fits,
    // the size it needs (terminator included) when it does not, 0 on failure.
    virtual size_t SystemDirectory(char* buffer, size_t capacity) = 0;
    // The directory of the program file, ending with a path separator.
    virtual std::string ProgramDir() = 0;
    // Copies `from` to `to`, replacing an existing file.
    virtual bool CopyFileReplacing(const char* from, const char* to) = 0;
};

// Where modal messages go (a message box in the window).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowModal(std::string_view text) = 0;
};

// True when the driver accepted all three control calls for this process.
bool OpenPortAccess(PortDriverSystem& sys, MessageSink& msg);
// Starts the PortTalk service, installing it first when it does not exist.
bool StartDriverService(PortDriverSystem& sys, MessageSink& msg);
// Copies the driver next to the system's drivers and registers the service.
bool InstallDriver(PortDriverSystem& sys, MessageSink& msg);

// The start-up steps around them: install when `autoInstallDriver` is set, then open the ports.
// On failure the closing message has been shown and the process is to end.
bool BootstrapPortAccess(PortDriverSystem& sys, MessageSink& msg, bool autoInstallDriver);

}  // namespace kvl
