/*
 * Answers port accesses for PCI configuration mechanism #1. Writes to the address port set a
 * latch. Reads of the data port decode that latch into bus, device, function and register, then
 * build a dword from the matching profile device. Writes to the data port are dropped.
 */
#include "sim/pci_space.h"

namespace kvl {

uint32_t PciSpace::ConfigDword() const {
    // With the enable bit clear, reads answer all ones, the same as an empty slot.
    if ((address_ & 0x80000000u) == 0) return 0xFFFFFFFFu;
    const uint32_t bus = (address_ >> 16) & 0xFF, dev = (address_ >> 11) & 0x1F, fn = (address_ >> 8) & 0x07;
    // The low two bits are masked off, so the register is always dword-aligned.
    const uint32_t reg = address_ & 0xFC;
    for (const PciDeviceProfile& p : devices_) {
        if (p.bus != bus || p.device != dev || p.function != fn) continue;
        switch (reg) {
            // Vendor ID sits in the low half and device ID in the high half.
            case 0x00: return p.vendorId | uint32_t{p.deviceId} << 16;
            case 0x04: return 0x02800001;  // I/O space on; medium DEVSEL, fast back-to-back
            case 0x08: return p.revision | uint32_t{p.progIf} << 8 | uint32_t{p.classWord} << 16;
            case 0x0C: return p.multiFunction ? 0x00800000u : 0;
            // Offset 2Ch repeats the vendor and device IDs.
            case 0x2C: return p.vendorId | uint32_t{p.deviceId} << 16;
            default:
                // Registers 10h to 24h map to bars[0..5]: 18h gives bars[2].
                if (reg >= 0x10 && reg <= 0x24) return p.bars[(reg - 0x10) / 4];
                return 0;
        }
    }
    return 0xFFFFFFFFu;
}

uint32_t PciSpace::Read32(uint16_t port) const { return port == kAddress ? address_ : ConfigDword(); }

uint16_t PciSpace::Read16(uint16_t port) const {
    // The port's offset into the data dword picks the byte lane. Port CFEh shifts by 16 and
    // returns the upper half.
    return static_cast<uint16_t>(ConfigDword() >> (8 * (port - kData)));
}

uint8_t PciSpace::Read8(uint16_t port) const {
    if (port >= kData) return static_cast<uint8_t>(ConfigDword() >> (8 * (port - kData)));
    // Byte reads below the data port return the matching byte of the latch.
    return static_cast<uint8_t>(address_ >> (8 * (port - kAddress)));
}

void PciSpace::Write32(uint16_t port, uint32_t value) {
    if (port == kAddress) address_ = value;  // configuration writes are not kept
}

void PciSpace::Write8(uint16_t port, uint8_t value) {
    if (port >= kAddress && port < kAddress + 4) {
        const int shift = 8 * (port - kAddress);
        // Only one byte of the latch changes. A write to CFAh replaces bits 16 to 23 and keeps the
        // rest.
        address_ = (address_ & ~(0xFFu << shift)) | uint32_t{value} << shift;
    }
}

}  // namespace kvl
