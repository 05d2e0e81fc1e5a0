// The Win32 calls behind the PortTalk bootstrap. Compiled only for Windows.
#ifdef _WIN32
#include "ata/port_driver_win32.h"

#include <windows.h>

#include <string>

namespace kvl {

namespace {
// Handles cross the interface as opaque integers; a null pointer converts to 0, which the
// bootstrap reads as "none".
HANDLE AsHandle(PortDriverSystem::Handle h) { return reinterpret_cast<HANDLE>(h); }
SC_HANDLE AsService(PortDriverSystem::Handle h) { return reinterpret_cast<SC_HANDLE>(h); }
PortDriverSystem::Handle FromPointer(void* p) { return reinterpret_cast<PortDriverSystem::Handle>(p); }
}  // namespace

PortDriverSystem::Handle Win32PortDriverSystem::OpenDevice(const char* path) {
    // CreateFileA reports failure as INVALID_HANDLE_VALUE rather than null, so it is mapped to 0
    // here; share mode 0 opens the device without sharing.
    HANDLE h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? 0 : FromPointer(h);
}

bool Win32PortDriverSystem::DeviceControl(Handle device, uint32_t code, const void* input, uint32_t inputSize) {
    DWORD returned = 0;
    // The call is synchronous, with no OVERLAPPED, so the returned-bytes count must point
    // somewhere even though it is ignored. The input is passed through a const_cast because the
    // API takes a non-const pointer, and no output buffer is requested.
    return DeviceIoControl(AsHandle(device), code, const_cast<void*>(input), inputSize, nullptr, 0, &returned,
                           nullptr) != 0;
}

void Win32PortDriverSystem::CloseDevice(Handle device) { CloseHandle(AsHandle(device)); }

uint32_t Win32PortDriverSystem::CurrentProcessId() { return GetCurrentProcessId(); }

PortDriverSystem::Handle Win32PortDriverSystem::OpenServiceManager() {
    // OpenSCManagerA returns null on failure, which converts straight to the 0 of "none".
    return FromPointer(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

PortDriverSystem::Handle Win32PortDriverSystem::OpenDriverService(Handle manager, const char* name) {
    return FromPointer(OpenServiceA(AsService(manager), name, SERVICE_ALL_ACCESS));
}

bool Win32PortDriverSystem::RunService(Handle service) {
    return StartServiceA(AsService(service), 0, nullptr) != 0;
}

PortDriverSystem::Handle Win32PortDriverSystem::CreateDriverService(Handle manager, const char* name,
                                                                     const char* displayName,
                                                                     const char* binaryPath) {
    // The five trailing nulls leave out the load-order group, tag, dependencies, account and
    // password.
    return FromPointer(CreateServiceA(AsService(manager), name, displayName, SERVICE_ALL_ACCESS,
                                      SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      binaryPath, nullptr, nullptr, nullptr, nullptr, nullptr));
}

void Win32PortDriverSystem::CloseService(Handle service) { CloseServiceHandle(AsService(service)); }

uint32_t Win32PortDriverSystem::LastError() { return GetLastError(); }

size_t Win32PortDriverSystem::SystemDirectory(char* buffer, size_t capacity) {
    // GetSystemDirectoryA already returns what the interface promises: the length when the path
    // fits, the size needed when it does not, and 0 on failure.
    return GetSystemDirectoryA(buffer, static_cast<UINT>(capacity));
}

std::string Win32PortDriverSystem::ProgramDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result equal to MAX_PATH means the name was truncated. The empty string then fails the
    // directory check in InstallDriver.
    if (n == 0 || n >= MAX_PATH) return std::string();  // no directory: the copy then fails
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    // Keeps the trailing separator the interface requires, so "C:\Tools\k.exe" gives "C:\Tools\".
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

bool Win32PortDriverSystem::CopyFileReplacing(const char* from, const char* to) {
    // FALSE for "fail if exists" makes the copy overwrite an existing driver file.
    return CopyFileA(from, to, FALSE) != 0;
}

void Win32MessageBox::ShowModal(std::string_view text) {
    const std::string s(text);
    // The view is copied into a string first because a string_view need not end with a terminator.
    MessageBoxA(nullptr, s.c_str(), "Korvelin", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace kvl
#endif  // _WIN32
