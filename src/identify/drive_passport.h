#pragma once
// The decoded IDENTIFY DEVICE data the rest of the program consults. A field keeps its previous
// value when the step that sets it is skipped (see the decoder for each rule).
#include <array>
#include <cstdint>
#include <string>

namespace kvl {

// The 512-byte IDENTIFY block as 256 words (each read low byte first from the data port).
using IdentifyWords = std::array<uint16_t, 256>;

struct DrivePassport {
    std::string Model = " ";
    std::string Firmware = " ";
    std::string Serial = " ";
    bool LbaSupported = false;
    bool Lba48Supported = false;
    bool SataDevice = false;
    int64_t MaxLba = 0;
    // Words 100-103 claimed more than 2^48 sectors: MaxLba is words 60-61, as without 48-bit support.
    bool Lba48SizeInvalid = false;
    bool HpaSupported = false;
    int64_t NativeMaxLba = 0;  // all ones (-1) when READ NATIVE MAX failed
    int64_t HpaValue = 0;
    int64_t HpaStep = 0;
    bool SmartSupported = false;
    bool SmartEnabled = false;
    bool LookAheadOn = false;
    bool WriteCacheOn = false;
    bool AamSupported = false;
    uint8_t AamValue = 0;
    bool ApmSupported = false;
    uint8_t ApmValue = 0;
    bool DmaSupported = false;
    uint8_t UdmaMode = 0;
    bool SecuritySupported = false;  // word 128 bit 0 of the last decode
    bool SecurityEnabled = false;    // word 128 bit 1
    bool SecurityLocked = false;     // word 128 bit 2 with security enabled
    bool SecurityFrozen = false;
    bool SecurityCountExpired = false;
    bool SecurityLevelMax = false;
    int EraseMinutes = 0;
    uint8_t VendorCode = 0;
};

}  // namespace kvl
