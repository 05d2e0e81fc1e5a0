#include "scan/scan_drive_facts.h"

#include "ata/task_file.h"
#include "scan/class_bounds.h"

namespace kvl {

ScanDriveFacts ScanFactsOf(const DrivePassport& p) {
    return ScanDriveFacts{p.MaxLba,         p.NativeMaxLba, p.LbaSupported, p.Lba48Supported,
                          p.HpaSupported,   p.UdmaMode,     p.VendorCode};
}

void TakePassportFacts(ScanSession& s, const DrivePassport& p) {
    s.facts = ScanFactsOf(p);
    s.bounds.DriveTimingFactor = PassportTimingFactor(p.UdmaMode, p.HpaSupported, p.NativeMaxLba);
    ApplyClassThresholds(s.bounds, s.ata.time.TscTimerMode, p.UdmaMode);
    s.PublishLimits();
}

bool ReadScanDriveFacts(AtaContext& a, ScanDriveFacts& f) {
    a.log->AddLogLine("Get passport...", false, kLogStep);
    if (!NonDataCommand(a, AtaCommand::Identify(0, 0, static_cast<uint8_t>(0xA0 | a.ch.DevBit))) || !WaitDrq(a) ||
        !ReadSectorData(a)) {
        a.log->AddLogLine("Get passport... Error", true, kLogError);
        return false;
    }
    const uint16_t* w = a.ch.SectorBuf;
    f.LbaSupported = (w[49] & 0x0200) != 0;
    f.Lba48Supported = (w[83] & 0x0400) != 0;
    f.HpaSupported = (w[82] & 0x0400) != 0;
    f.MaxLba = static_cast<int64_t>(uint32_t{w[60]} | uint32_t{w[61]} << 16);
    if (f.Lba48Supported) {
        const auto big = static_cast<int64_t>(uint64_t{w[100]} | uint64_t{w[101]} << 16 | uint64_t{w[102]} << 32 |
                                              uint64_t{w[103]} << 48);
        if (big > f.MaxLba) f.MaxLba = big;
    }
    f.NativeMaxLba = f.MaxLba;
    f.UdmaMode = 0;
    if (w[53] & 0x0004) {
        for (int m = 6; m >= 0; --m) {
            if (w[88] & (0x0100 << m)) {
                f.UdmaMode = static_cast<uint8_t>(m);
                break;
            }
        }
    }
    a.log->AddLogLine("Get passport... OK", true, kLogOk);
    return true;
}

}  // namespace kvl
