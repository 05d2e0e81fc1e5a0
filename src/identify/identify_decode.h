#pragma once
// Pure decoding of an IDENTIFY block: text fields, the fields of DrivePassport with their "set"
// rules, the geometry check and the vendor number. Usable on a block read from a drive or a file.
#include <cstdint>
#include <string>
#include <string_view>

#include "ata/identify_layout.h"
#include "identify/drive_passport.h"

namespace kvl {

// Words first..first+count-1, high byte first; bytes below 20h or above 7Ah become blanks; blanks
// and control characters trimmed at both ends; empty gives one blank.
std::string IdentifyText(const IdentifyWords& w, int first, int count);
inline std::string IdentifyText(const IdentifyWords& w, identify::Run text) {
    return IdentifyText(w, text.first, text.count);
}

// Cylinders equal to heads, more than 4096 heads or more than 256 sectors per track.
bool InvalidGeometry(const IdentifyWords& w);

// The vendor number of a model text (first matching substring of the upper-cased model).
uint8_t VendorCodeOf(std::string_view model);
// The remark logged for a new model of that vendor, empty for none.
std::string_view VendorRemark(uint8_t vendorCode);

// Decodes every field that does not need the drive: everything but HpaSupported, NativeMaxLba,
// HpaValue and HpaStep (the full-passport step). Fields whose condition fails keep their value
// in `p`. Returns MaxLba when the drive has LBA, else 0.
int64_t DecodeIdentify(const IdentifyWords& w, DrivePassport& p);

// The transfer-mode and power-mode probe outcomes and whether the full-passport step ran.
struct PassportProbes {
    bool full = false;
    bool transferOk = false;
    bool powerOk = false;
    uint8_t powerState = 0;  // sector count after CHECK POWER MODE
};

}  // namespace kvl
