/*
 * Tests the PortTalk bootstrap against FakeWindows, a scripted double for the service control
 * manager, file copy, system directory and device calls that also collects modal messages.
 * OpenPortAccess first tries the device. When the device does not open, it goes through the
 * service manager to start the service and opens the device again. It then sends three control
 * codes, with the process id among their inputs, and closes the device. BootstrapPortAccess adds
 * installation through InstallDriver, which copies the driver from the program directory into the
 * system directory's Drivers folder and creates the service, and each failure shows a message in
 * the order the table rows record.
 */
#include "ata/port_driver_bootstrap.h"

#include "ata/port_grant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kvl {
namespace {

// Failing rows print their name, not their bytes.
template <typename Row>
    requires requires(const Row& r) { r.name; }
// The requires clause keeps this template from matching types without a name member. gtest reaches
// it through argument-dependent lookup because the row types live in this same namespace.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// A small Windows: a service control manager that knows one service, a system directory, the
// program's directory with or without the driver file, and the PortTalk device that exists
// while the service runs. Every call is noted; modal messages are collected in order.
class FakeWindows : public PortDriverSystem, public MessageSink {
public:
    // The world.
    bool admin = true;
    // Every flag starts true, so a default FakeWindows is the easy path where the device opens on
    // the first try.
    bool installed = true;
    bool running = true;
    bool driverInProgramDir = true;
    bool driverInSystemDir = true;
    bool deviceBroken = false;  // the service runs but its device does not open
    // Control codes listed here make DeviceControl fail after the call has been recorded, which
    // lets a row refuse exactly one of the three steps.
    std::vector<uint32_t> failingCodes;
    std::string systemDir = "C:\\WINDOWS\\system32";
    // Ends in a backslash: CopyFileReplacing succeeds only when the source is exactly this string
    // followed by PortTalk.sys, so the bootstrap must append the file name without another
    // separator.
    std::string programDir = "C:\\Tools\\Korvelin\\";
    uint32_t pid = 4242;

    // What happened.
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    std::vector<uint32_t> controlCodes;
    // Copied from whichever DeviceControl input is exactly four bytes long; stays 0 if no such
    // input arrived.
    uint32_t pidSent = 0;
    std::string copiedFrom, copiedTo, binaryPath;
    // Rises on each successful OpenDevice and falls on CloseDevice of the same handle, so a
    // nonzero count at the end means some path left the device open.
    int devicesOpen = 0;

    // Succeeds only for the PortTalk device path while the service runs and the device is not
    // broken. The returned 0xD0 is the handle DeviceControl and CloseDevice check for, and failure
    // returns 0 with error 2 stored for LastError.
    Handle OpenDevice(const char* path) override {
        calls.push_back("OpenDevice");
        if (std::string(path) != "\\\\.\\PortTalk" || !running || deviceBroken) return Fail(2);
        ++devicesOpen;
        return 0xD0;
    }
    // Records the code before any check, so controlCodes shows a refused step too; a code in
    // failingCodes fails after the process id has already been copied.
    bool DeviceControl(Handle device, uint32_t code, const void* input, uint32_t size) override {
        calls.push_back("DeviceControl");
        controlCodes.push_back(code);
        if (device != 0xD0) return Fail(6);
        if (size == 4) std::memcpy(&pidSent, input, 4);
        for (uint32_t c : failingCodes) {
            if (c == code) return Fail(31);
        }
        return true;
    }
    void CloseDevice(Handle device) override {
        calls.push_back("CloseDevice");
        if (device == 0xD0) --devicesOpen;
    }
    uint32_t CurrentProcessId() override { return pid; }
    // Without admin rights the manager refuses with error 5. The nonzero 0x5C is the handle that
    // OpenDriverService and CreateDriverService insist on.
    Handle OpenServiceManager() override {
        calls.push_back("OpenServiceManager");
        return admin ? 0x5C : Fail(5);
    }
    // Fails with 1060 when the name is not PortTalk or nothing is installed; this is the outcome
    // that leads the bootstrap to install.
    Handle OpenDriverService(Handle manager, const char* name) override {
        calls.push_back("OpenDriverService");
        if (manager != 0x5C) return Fail(6);
        if (std::string(name) != "PortTalk" || !installed) return Fail(1060);
        return 0x5E;
    }
    // A running service fails with 1056, a driver missing from the system directory fails with 2,
    // and otherwise the service starts and the device becomes openable.
    bool RunService(Handle service) override {
        calls.push_back("RunService");
        if (service != 0x5E) return Fail(6);
        if (running) return Fail(1056);
        if (!driverInSystemDir) return Fail(2);
        running = true;
        return true;
    }
    // Refuses with 1073 when the service exists. Otherwise it checks both names, keeps the binary
    // path for inspection and marks the service installed.
    Handle CreateDriverService(Handle manager, const char* name, const char* display, const char* binary) override {
        calls.push_back("CreateDriverService");
        if (manager != 0x5C) return Fail(6);
        if (installed) return Fail(1073);
        EXPECT_STREQ(name, "PortTalk");
        EXPECT_STREQ(display, "PortTalk");
        binaryPath = binary;
        installed = true;
        return 0x5F;
    }
    void CloseService(Handle) override { calls.push_back("CloseService"); }
    uint32_t LastError() override { return lastError_; }
    // Follows a three-way return: 0 on failure, the needed size including the terminator when the
    // buffer is too small, and otherwise the length without it after copying. For example, the
    // 19-character default directory needs a capacity of 20.
    size_t SystemDirectory(char* buffer, size_t capacity) override {
        calls.push_back("SystemDirectory");
        if (systemDir.empty()) return 0;
        if (systemDir.size() + 1 > capacity) return systemDir.size() + 1;
        std::memcpy(buffer, systemDir.c_str(), systemDir.size() + 1);
        return systemDir.size();
    }
    std::string ProgramDir() override { return programDir; }
    // Keeps both paths even on failure, so tests see what was tried. It succeeds only from the
    // program directory's PortTalk.sys, after which RunService can find the driver.
    bool CopyFileReplacing(const char* from, const char* to) override {
        calls.push_back("CopyFile");
        copiedFrom = from;
        copiedTo = to;
        if (copiedFrom != programDir + "PortTalk.sys" || !driverInProgramDir) return Fail(2);
        driverInSystemDir = true;
        return true;
    }
    void ShowModal(std::string_view text) override { messages.emplace_back(text); }

private:
    // Stores the code for LastError and returns 0, which serves both as a failed handle and as
    // false.
    Handle Fail(uint32_t error) {
        lastError_ = error;
        return 0;
    }
    uint32_t lastError_ = 0;
};

// Pins the three porttalk control codes to fixed values.
TEST(PortTalk, ControlCodesFollowTheWindowsRule) {
    EXPECT_EQ(porttalk::kRestrictAll, 0x9C402400u);
    EXPECT_EQ(porttalk::kAllowAccess, 0x9C402404u);
    EXPECT_EQ(porttalk::kEnableForProcess, 0x9C40240Cu);
}

TEST(PortTalk, RunningServiceNeedsNoServiceManager) {
    FakeWindows w;
    EXPECT_TRUE(OpenPortAccess(w, w));
    // With the service already running, the device opens at once and the service manager is never
    // touched.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"OpenDevice", "DeviceControl", "DeviceControl", "DeviceControl",
                                                 "CloseDevice"}));
    EXPECT_EQ(w.controlCodes, (std::vector<uint32_t>{0x9C402400u, 0x9C402404u, 0x9C40240Cu}));
    EXPECT_EQ(w.pidSent, 4242u);
    EXPECT_TRUE(w.messages.empty());
}

TEST(PortTalk, StoppedServiceIsStartedAndTheDeviceOpenedAgain) {
    FakeWindows w;
    w.running = false;
    EXPECT_TRUE(OpenPortAccess(w, w));
    // The first OpenDevice fails because the service is stopped. After RunService the second one
    // succeeds and the usual three control codes follow.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"OpenDevice", "OpenServiceManager", "OpenDriverService",
                                                 "RunService", "OpenDevice", "DeviceControl", "DeviceControl",
                                                 "DeviceControl", "CloseDevice"}));
    EXPECT_TRUE(w.messages.empty());
}

TEST(PortTalk, MissingServiceIsInstalledFromTheProgramDirectory) {
    FakeWindows w;
    // With nothing installed and no driver in the system directory, the bootstrap copies, creates
    // and starts the service even without automatic installation.
    w.installed = w.running = w.driverInSystemDir = false;
    EXPECT_TRUE(BootstrapPortAccess(w, w, false));
    EXPECT_EQ(w.copiedFrom, "C:\\Tools\\Korvelin\\PortTalk.sys");
    EXPECT_EQ(w.copiedTo, "C:\\WINDOWS\\system32\\Drivers\\PortTalk.sys");
    // The service is registered with a path starting at System32, not with the absolute path the
    // file was copied to.
    EXPECT_EQ(w.binaryPath, "System32\\Drivers\\PortTalk.sys");
    EXPECT_TRUE(w.messages.empty());
    EXPECT_EQ(w.devicesOpen, 0);
}

// Each row: a world, whether start-up installs first, and the modal messages in order.
struct BootstrapRow {
    const char* name;
    // Applied to a fresh FakeWindows before the bootstrap runs.
    std::function<void(FakeWindows&)> world;
    // Passed as the bootstrap's third argument; when true the driver is copied even over an
    // installed, running service.
    bool autoInstall;
    bool result;
    // In the order ShowModal received them; an empty list means a silent run.
    std::vector<std::string> messages;
};

class BootstrapRows : public testing::TestWithParam<BootstrapRow> {};

TEST_P(BootstrapRows, MessagesInOrder) {
    const BootstrapRow& row = GetParam();
    FakeWindows w;
    row.world(w);
    EXPECT_EQ(BootstrapPortAccess(w, w, row.autoInstall), row.result);
    EXPECT_EQ(w.messages, row.messages);
    EXPECT_EQ(w.devicesOpen, 0);  // the device is closed on every path
}

const char kCopyFailed[] = "Failed to copy driver. Please manually copy driver to your system32/driver directory";
const char kNoSystemDir[] =
    "Failed to get System Directory. Please manually copy driver to your system32/driver directory";
const char kNotInstalled[] = "PortTalk driver not installed!";

// Every failing row without automatic installation ends with the not-installed message. Failed
// automatic installation stops at its own install error instead. Rows whose device cannot be
// opened show "Invalid handle" from the second open attempt before the final message.
INSTANTIATE_TEST_SUITE_P(
    PortTalk, BootstrapRows,
    testing::Values(
        BootstrapRow{"Running", [](FakeWindows&) {}, false, true, {}},
        BootstrapRow{"AutoInstallOverAnInstalledService", [](FakeWindows&) {}, true, true, {}},
        BootstrapRow{"MissingServiceAndNoDriverFile",
                     [](FakeWindows& w) { w.installed = w.running = w.driverInSystemDir = w.driverInProgramDir = false; },
                     false,
                     false,
                     {kCopyFailed, "Uknown error or driver not exist", "Invalid handle", kNotInstalled}},
        BootstrapRow{"NoAdministratorRights",
                     [](FakeWindows& w) { w.admin = w.running = false; },
                     false,
                     false,
                     {"You must have administrator rights", "Invalid handle", kNotInstalled}},
        BootstrapRow{"RestrictRefused", [](FakeWindows& w) { w.failingCodes = {0x9C402400u}; }, false, false,
                     {"Can`t restrict access", kNotInstalled}},
        BootstrapRow{"AllowRefused", [](FakeWindows& w) { w.failingCodes = {0x9C402404u}; }, false, false,
                     {"Can`t allow access", kNotInstalled}},
        BootstrapRow{"ProcessMapRefused", [](FakeWindows& w) { w.failingCodes = {0x9C40240Cu}; }, false, false,
                     {"Can`t IOMP on Process", kNotInstalled}},
        BootstrapRow{"RunningButNoDevice", [](FakeWindows& w) { w.deviceBroken = true; }, false, false,
                     {"Driver already running", "Invalid handle", kNotInstalled}},
        BootstrapRow{"AutoInstallWithoutDriverFile",
                     [](FakeWindows& w) { w.installed = w.running = w.driverInProgramDir = false; },
                     true,
                     false,
                     {kCopyFailed, "Error! Can`t install PortTalk driver!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// As the program's port grant: the settings' automatic installation reaches the bootstrap, and
// a refusal says that the bootstrap has shown its message (start-up shows no second one).
TEST(PortTalk, GrantInstallsWhenAskedAndItsRefusalIsShownOnce) {
    FakeWindows w;
    w.installed = w.running = w.driverInProgramDir = false;
    // The program directory holds no driver, so automatic installation fails at the copy, and the
    // bootstrap's install error is the last message shown.
    const PortGrantResult refused = GrantThroughPortDriver(w, w, true);
    EXPECT_FALSE(refused.granted);
    EXPECT_TRUE(refused.messageShown);
    EXPECT_EQ(w.messages, (std::vector<std::string>{kCopyFailed, "Error! Can`t install PortTalk driver!"}));

    FakeWindows running;  // the service runs: only the automatic installation copies the driver
    EXPECT_TRUE(GrantThroughPortDriver(running, running, true).granted);
    EXPECT_EQ(running.copiedTo, "C:\\WINDOWS\\system32\\Drivers\\PortTalk.sys");
    EXPECT_TRUE(running.messages.empty());
}

// The system directory goes into a buffer of the platform's maximum path length and the
// driver's name is appended only when it fits.
TEST(PortTalk, SystemDirectoryThatLeavesNoRoomIsRefused) {
    // The suffix is 21 characters. With kMaxPath at 260, as the 259-character row implies, the
    // first row's 238-character directory leaves room for exactly the suffix and the terminator.
    const size_t suffix = std::strlen("\\Drivers\\PortTalk.sys");
    // The second row is one character too long for the terminator. The third fits the buffer alone
    // but leaves no room for the suffix. The fourth makes SystemDirectory answer with a size
    // larger than the buffer, and 0 makes it fail outright.
    const struct {
        size_t length;
        bool fits;
    } rows[] = {
        {porttalk::kMaxPath - 1 - suffix, true},  // target uses all 259 characters
        {porttalk::kMaxPath - suffix, false},
        {porttalk::kMaxPath - 1, false},
        {porttalk::kMaxPath + 40, false},  // longer than the buffer itself
        {0, false},                        // the call failed
    };
    for (const auto& row : rows) {
        FakeWindows w;
        w.installed = false;
        // Builds a directory of exactly row.length characters, the two of "C:" plus length minus 2
        // filler letters; length 0 gives the empty string that makes SystemDirectory return 0.
        w.systemDir = row.length ? "C:" + std::string(row.length - 2, 'd') : std::string();
        EXPECT_EQ(InstallDriver(w, w), row.fits) << row.length;
        if (row.fits) {
            EXPECT_EQ(w.copiedTo, w.systemDir + "\\Drivers\\PortTalk.sys");
            EXPECT_TRUE(w.messages.empty());
        } else {
            EXPECT_EQ(w.messages, std::vector<std::string>{kNoSystemDir}) << row.length;
            EXPECT_TRUE(w.copiedTo.empty()) << row.length;  // nothing copied to a cut-off path
        }
    }
}

TEST(PortTalk, UnknownProgramDirectoryCopiesNothing) {
    FakeWindows w;
    w.installed = false;
    w.programDir = "";  // never fall back to the current directory
    EXPECT_FALSE(InstallDriver(w, w));
    EXPECT_EQ(w.messages, std::vector<std::string>{kCopyFailed});
    // The empty program directory stops the copy before CopyFileReplacing is reached, which is why
    // copiedFrom stays empty.
    EXPECT_TRUE(w.copiedFrom.empty());
}

TEST(PortTalk, CreateServiceOutcomes) {
    FakeWindows existing;  // already installed: 1073 is quietly accepted
    EXPECT_TRUE(InstallDriver(existing, existing));
    EXPECT_TRUE(existing.messages.empty());

    FakeWindows refused;  // the copy worked, the manager did not open
    refused.installed = false;
    refused.admin = false;
    // After a good copy, InstallDriver still returns true when the service cannot be created, and
    // only the creation message is shown.
    EXPECT_TRUE(InstallDriver(refused, refused));
    EXPECT_EQ(refused.messages, std::vector<std::string>{"PortTalk: Unknown error while creating Service"});
}

TEST(PortTalk, InvalidServiceName) {
    // Overrides the service lookup to fail with a code the base fake never produces, and LastError
    // reports that code only after the lookup has failed.
    class BadName : public FakeWindows {
        Handle OpenDriverService(Handle, const char*) override {
            calls.push_back("OpenDriverService");
            bad_ = true;
            return 0;
        }
        uint32_t LastError() override { return bad_ ? 123 : FakeWindows::LastError(); }
        bool bad_ = false;
    } w;
    w.running = false;
    // The stopped service makes StartDriverService look the service up, and the lookup's error
    // ends the start with its own message.
    EXPECT_FALSE(StartDriverService(w, w));
    EXPECT_EQ(w.messages, std::vector<std::string>{"Invalid service name"});
    EXPECT_EQ(w.calls.back(), "OpenDriverService");  // no start attempt
}

}  // namespace
}  // namespace kvl
