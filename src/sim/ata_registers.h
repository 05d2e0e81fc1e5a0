#pragma once
// The task-file registers of one device, named as the ATA standard names them, with the
// previous contents (HOB) of the 48-bit registers. A plain record: copy it to snapshot a drive.
#include <cstdint>

#include "ata/ata_bits.h"

namespace kvl {

struct AtaRegisters {
    uint8_t features = 0;
    uint8_t count = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0;
    // Previous contents, read back with HOB set in Device Control.
    uint8_t hobFeatures = 0;
    uint8_t hobCount = 0;
    uint8_t hobLbaLow = 0;
    uint8_t hobLbaMid = 0;
    uint8_t hobLbaHigh = 0;
    uint8_t status = 0x50;
    uint8_t error = 0x01;
    uint8_t deviceControl = 0;
};

}  // namespace kvl
