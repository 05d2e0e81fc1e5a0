#pragma once
// The machine the window drives by default. Until the virtual drive joins the program this is
// an idle drive on the two legacy channels: status 50h, no error, task-file registers that
// hold what was written; ports nothing answers read FFh.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "ata/port_space.h"

namespace kvl {

class IdleDrivePortSpace : public PortSpace {
public:
    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override { return port == 0x170 || port == 0x1F0 ? 0 : 0xFFFF; }
    uint32_t In32(uint16_t port) override { return port == 0x170 || port == 0x1F0 ? 0 : 0xFFFFFFFFu; }
    void Out8(uint16_t port, uint8_t value) override { regs_[port] = value; }
    void Out16(uint16_t, uint16_t) override {}
    void Out32(uint16_t, uint32_t) override {}

private:
    std::unordered_map<uint16_t, uint8_t> regs_;
};

// The virtual machine for `profile` ("" = the default drive).
std::unique_ptr<PortSpace> MakeVirtualMachine(const std::string& profile);

}  // namespace kvl
