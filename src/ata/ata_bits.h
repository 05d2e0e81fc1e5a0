#pragma once
// The Status, Error and Device Control bits, named as the ATA standard names them; the
// primitives, the front ends and the virtual drive all use these.
#include <cstdint>

namespace kvl::ata {
// Status (and Alternate Status).
constexpr uint8_t kBsy = 0x80, kDrdy = 0x40, kDf = 0x20, kDsc = 0x10, kDrq = 0x08, kErr = 0x01;
// Error.
constexpr uint8_t kAbrt = 0x04, kIdnf = 0x10, kUnc = 0x40, kAmnf = 0x01;
// Device Control.
constexpr uint8_t kSrst = 0x04, kHob = 0x80;
}  // namespace kvl::ata
