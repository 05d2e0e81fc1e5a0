/*
 * Declares the Windows binding of the bootstrap's system interface, with one override per
 * PortDriverSystem call, and a MessageSink that shows each message in a message box. Both are
 * compiled only for Windows. Port grant code builds one of each on the stack for a single
 * bootstrap run.
 */
#pragma once
// The real Windows services behind the PortTalk bootstrap, and modal message boxes.
#ifdef _WIN32
#include "ata/port_driver_bootstrap.h"

namespace kvl {

class Win32PortDriverSystem : public PortDriverSystem {
public:
    Handle OpenDevice(const char* path) override;
    bool DeviceControl(Handle device, uint32_t code, const void* input, uint32_t inputSize) override;
    void CloseDevice(Handle device) override;
    uint32_t CurrentProcessId() override;
    Handle OpenServiceManager() override;
    Handle OpenDriverService(Handle manager, const char* name) override;
    bool RunService(Handle service) override;
    Handle CreateDriverService(Handle manager, const char* name, const char* displayName,
                               const char* binaryPath) override;
    void CloseService(Handle service) override;
    uint32_t LastError() override;
    size_t SystemDirectory(char* buffer, size_t capacity) override;
    std::string ProgramDir() override;
    bool CopyFileReplacing(const char* from, const char* to) override;
};

// Every message becomes a task-modal error box, so start-up stops until the user dismisses it.
class Win32MessageBox : public MessageSink {
public:
    void ShowModal(std::string_view text) override;
};

}  // namespace kvl
#endif  // _WIN32
