// The operating-system access path on Windows: the SMART IOCTLs on \\.\PhysicalDriveN.
#if defined(_WIN32)
#include <windows.h>

#include <string>

#include "ata/os_access.h"

namespace kvl {

// Any previous handle is closed first. Drive 2 opens \\.\PhysicalDrive2, read-write, shared for
// reading and writing. An invalid handle leaves `handle_` null.
bool WindowsDiskDevice::Open(uint8_t drive) {
    Close();
    const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(drive);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

// The byte count is passed back even when the request fails, and the sizes are narrowed to DWORD.
bool WindowsDiskDevice::Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                                size_t& returned) {
    returned = 0;
    if (!handle_) return false;
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(static_cast<HANDLE>(handle_), code, const_cast<uint8_t*>(in),
                                    static_cast<DWORD>(inSize), out, static_cast<DWORD>(outSize), &got, nullptr);
    returned = got;
    return ok != FALSE;
}

void WindowsDiskDevice::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace kvl
#endif
