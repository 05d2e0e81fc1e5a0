#pragma once
// PCI configuration mechanism #1: an address latch at 0CF8h, the addressed dword at 0CFCh.
// Devices come from the profile; empty slots answer all ones.
#include <cstdint>
#include <vector>

#include "sim/drive_profile.h"

namespace kvl {

class PciSpace {
public:
    static constexpr uint16_t kAddress = 0xCF8, kData = 0xCFC;

    explicit PciSpace(std::vector<PciDeviceProfile> devices) : devices_(std::move(devices)) {}

    uint32_t Read32(uint16_t port) const;
    uint16_t Read16(uint16_t port) const;
    uint8_t Read8(uint16_t port) const;
    void Write32(uint16_t port, uint32_t value);
    void Write8(uint16_t port, uint8_t value);

private:
    uint32_t ConfigDword() const;
    uint32_t address_ = 0;
    std::vector<PciDeviceProfile> devices_;
};

}  // namespace kvl
