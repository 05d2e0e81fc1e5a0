#include "ata/port_driver_bootstrap.h"

#include <cstring>

namespace kvl {

using namespace porttalk;

bool OpenPortAccess(PortDriverSystem& sys, MessageSink& msg) {
    PortDriverSystem::Handle device = sys.OpenDevice(kDevicePath);
    if (device == 0) {
        StartDriverService(sys, msg);  // its own messages say what went wrong
        device = sys.OpenDevice(kDevicePath);
        if (device == 0) {
            msg.ShowModal("Invalid handle");
            return false;
        }
    }
    struct Step {
        uint32_t code;
        const char* failure;
    };
    const uint32_t pid = sys.CurrentProcessId();
    const Step steps[] = {{kRestrictAll, "Can`t restrict access"},
                          {kAllowAccess, "Can`t allow access"},
                          {kEnableForProcess, "Can`t IOMP on Process"}};
    for (const Step& step : steps) {
        const bool withPid = step.code == kEnableForProcess;
        if (!sys.DeviceControl(device, step.code, withPid ? &pid : nullptr, withPid ? sizeof pid : 0)) {
            msg.ShowModal(step.failure);
            sys.CloseDevice(device);
            return false;
        }
    }
    sys.CloseDevice(device);
    return true;
}

bool StartDriverService(PortDriverSystem& sys, MessageSink& msg) {
    // Both handles stay open for the life of the process, once per run.
    const PortDriverSystem::Handle manager = sys.OpenServiceManager();
    if (manager == 0 && sys.LastError() == kErrAccessDenied) {
        msg.ShowModal("You must have administrator rights");
        return false;
    }
    PortDriverSystem::Handle service = sys.OpenDriverService(manager, kServiceName);
    if (service == 0) {
        switch (sys.LastError()) {
            case kErrAccessDenied:
                msg.ShowModal("You must have administrator rights");
                return false;
            case kErrInvalidName:
                msg.ShowModal("Invalid service name");
                return false;
            case kErrServiceDoesNotExist:
                InstallDriver(sys, msg);  // its own messages say what went wrong
                service = sys.OpenDriverService(manager, kServiceName);
                break;
            default:
                break;  // the start below fails and says so
        }
    }
    if (sys.RunService(service)) return true;
    if (sys.LastError() == kErrServiceAlreadyRunning) {
        msg.ShowModal("Driver already running");
    } else {
        msg.ShowModal("Uknown error or driver not exist");
    }
    return false;
}

bool InstallDriver(PortDriverSystem& sys, MessageSink& msg) {
    static const char kNoSystemDir[] =
        "Failed to get System Directory. Please manually copy driver to your system32/driver directory";
    // The target path is built in a buffer of the platform's maximum path length; a system
    // directory that leaves no room for the driver's name is refused, not overrun.
    char target[kMaxPath] = {};
    const size_t dirLength = sys.SystemDirectory(target, kMaxPath);
    const size_t suffixLength = std::strlen(kDriverTarget);
    if (dirLength == 0 || dirLength >= kMaxPath || dirLength + suffixLength >= kMaxPath) {
        msg.ShowModal(kNoSystemDir);
        return false;
    }
    std::memcpy(target + dirLength, kDriverTarget, suffixLength + 1);

    // The driver comes from the program's own directory: a file of that name in whatever
    // folder the program was started from must never become a kernel driver.
    const std::string dir = sys.ProgramDir();
    const bool dirKnown = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    const std::string source = dir + kDriverFile;
    if (!dirKnown || !sys.CopyFileReplacing(source.c_str(), target)) {
        msg.ShowModal("Failed to copy driver. Please manually copy driver to your system32/driver directory");
        return false;
    }

    const PortDriverSystem::Handle manager = sys.OpenServiceManager();
    const PortDriverSystem::Handle service =
        sys.CreateDriverService(manager, kServiceName, kServiceName, kServiceBinary);
    if (service == 0 && sys.LastError() != kErrServiceExists) {
        msg.ShowModal("PortTalk: Unknown error while creating Service");
    }
    if (service != 0) sys.CloseService(service);
    return true;
}

bool BootstrapPortAccess(PortDriverSystem& sys, MessageSink& msg, bool autoInstallDriver) {
    if (autoInstallDriver && !InstallDriver(sys, msg)) {
        msg.ShowModal("Error! Can`t install PortTalk driver!");
        return false;
    }
    if (!OpenPortAccess(sys, msg)) {
        msg.ShowModal("PortTalk driver not installed!");
        return false;
    }
    return true;
}

}  // namespace kvl
