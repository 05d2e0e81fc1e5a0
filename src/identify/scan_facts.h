#pragma once
// What the scan start takes from a passport read.
#include "identify/drive_passport.h"
#include "scan/scan_session.h"

namespace kvl {

inline ScanDriveFacts ScanFactsOf(const DrivePassport& p) {
    return ScanDriveFacts{p.MaxLba,         p.NativeMaxLba, p.LbaSupported, p.Lba48Supported,
                          p.HpaSupported,   p.UdmaMode,     p.VendorCode};
}

}  // namespace kvl
