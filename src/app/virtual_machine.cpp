/*
 * Answers port reads as an idle drive on the channels at 170h and 1F0h. Status and error return
 * fixed values, other task-file ports return the last byte written, and any other port reads FFh.
 */
#include "app/virtual_machine.h"

namespace kvl {
namespace {

// True for the eight ports from either base; for example, 1F5h sets base to 1F0h.
bool OnChannel(uint16_t port, uint16_t& base) {
    for (uint16_t b : {uint16_t{0x170}, uint16_t{0x1F0}}) {
        if (port >= b && port < b + 8) {
            base = b;
            return true;
        }
    }
    return false;
}

}  // namespace

uint8_t IdleDrivePortSpace::In8(uint16_t port) {
    if (port == 0x376 || port == 0x3F6) return 0x50;  // alternate status
    if (port == 0x170 + 0x16 || port == 0x1F0 + 0x16) return 0x00;  // no power adaptor
    uint16_t base = 0;
    if (OnChannel(port, base)) {
        if (port == base + 7) return 0x50;  // status: ready, seek complete
        if (port == base + 1) return 0x00;  // error
        const auto it = regs_.find(port);
        return it == regs_.end() ? 0x00 : it->second;
    }
    return 0xFF;
}

std::unique_ptr<PortSpace> MakeVirtualMachine(const std::string& /*profile*/) {
    return std::make_unique<IdleDrivePortSpace>();
}

}  // namespace kvl
