/*
 * Turns a recorded port access into a readable line. The port is named from its direction and its
 * place relative to the channel's base and control ports, and Status reads are followed by their
 * set bits.
 */
#include <cstdio>

#include "ata/port_access.h"

namespace kvl {

namespace {
const char* RegisterName(PortDir dir, uint16_t port, uint16_t base, uint16_t ctrl) {
    const bool in = dir == PortDir::In;
    // The control port is checked before the base range, so it is named even when it lies inside
    // base..base+7.
    if (port == ctrl) return in ? "AltStatus" : "DeviceControl";
    // Ports outside both yield null, and the caller prints them as "port".
    if (port < base || port > base + 7) return nullptr;
    static const char* const kRead[8] = {"Data", "Error", "Count", "LbaLow", "LbaMid", "LbaHigh", "Device", "Status"};
    static const char* const kWrite[8] = {"Data", "Features", "Count", "LbaLow", "LbaMid", "LbaHigh", "Device", "Command"};
    return (in ? kRead : kWrite)[port - base];
}

// Lists set bits from the highest down: 58h gives "DRQ DSC DRDY" with bit 3, 4 and 6 set... listed
// as "DRDY DSC DRQ".
std::string StatusBits(uint32_t v) {
    static const char* const kNames[8] = {"ERR", "IDX", "CORR", "DRQ", "DSC", "DF", "DRDY", "BSY"};
    std::string out;
    for (int bit = 7; bit >= 0; --bit) {
        if (v & (1u << bit)) {
            if (!out.empty()) out += ' ';
            out += kNames[bit];
        }
    }
    return out;
}
}  // namespace

std::string DescribeAccess(const PortAccess& access, uint16_t basePort, uint16_t ctrlPort) {
    const char* name = RegisterName(access.dir, access.port, basePort, ctrlPort);
    char text[96];
    // The value is zero-padded to two hex digits per byte of width, so a 2-byte read of 1Fh prints
    // "001Fh".
    std::snprintf(text, sizeof text, "%s %Xh %s = %0*Xh", access.dir == PortDir::In ? "rd" : "wr", access.port,
                  name ? name : "port", access.width * 2, access.value);
    std::string out = text;
    const bool isStatus = access.dir == PortDir::In && name &&
                          (std::string_view(name) == "Status" || std::string_view(name) == "AltStatus");
    if (isStatus) out += " (" + StatusBits(access.value) + ")";
    return out;
}

}  // namespace kvl
