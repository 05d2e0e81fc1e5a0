#pragma once
// The task-file registers by the ATA standard's names, with the previous contents of the
// registers the 48-bit form writes twice. A command is written as one of these, and the
// virtual drive keeps what it was written in one.
#include <cstdint>

namespace kvl {

struct AtaRegisters {
    uint8_t features = 0;
    uint8_t count = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0;
    // The previous byte of each 48-bit register: written first by the 48-bit form, read back
    // with HOB set in Device Control.
    uint8_t prevFeatures = 0;
    uint8_t prevCount = 0;
    uint8_t prevLbaLow = 0;
    uint8_t prevLbaMid = 0;
    uint8_t prevLbaHigh = 0;

    bool operator==(const AtaRegisters&) const = default;
};

}  // namespace kvl
