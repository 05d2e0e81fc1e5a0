#pragma once
// The task-file registers of one device, named as the ATA standard names them, with the
// previous contents (HOB) of the 48-bit registers. A plain record: copy it to snapshot a drive.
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

// Status, error and device-control bits.
namespace ata {
constexpr uint8_t kBsy = 0x80, kDrdy = 0x40, kDf = 0x20, kDsc = 0x10, kDrq = 0x08, kErr = 0x01;
constexpr uint8_t kAbrt = 0x04, kIdnf = 0x10, kUnc = 0x40, kAmnf = 0x01;
constexpr uint8_t kSrst = 0x04, kHob = 0x80;
}  // namespace ata

}  // namespace kvl
