#pragma once
// One recorded or expected port access, and how to print it with register names.
#include <cstdint>
#include <string>

namespace kvl {

enum class PortDir : uint8_t { In, Out };

struct PortAccess {
    PortDir dir = PortDir::In;
    uint16_t port = 0;
    uint8_t width = 1;  // bytes: 1, 2 or 4
    uint32_t value = 0;
    bool operator==(const PortAccess&) const = default;
};

inline PortAccess Rd(uint16_t port, uint32_t value, uint8_t width = 1) { return {PortDir::In, port, width, value}; }
inline PortAccess Wr(uint16_t port, uint32_t value, uint8_t width = 1) { return {PortDir::Out, port, width, value}; }

// "wr 177h Command = ECh", "rd 177h Status = 58h (DRDY DSC DRQ)" for a channel at base/ctrl.
std::string DescribeAccess(const PortAccess& access, uint16_t basePort, uint16_t ctrlPort);

}  // namespace kvl
