/*
 * Turns what is known of the drive into the scan's records: the facts the start needs, and class
 * bounds recomputed from the UDMA mode, HPA support and native maximum. TakePassportFacts stores
 * both into the session and then publishes the bounds through the controls, so a running worker
 * picks them up. ReadScanDriveFacts fills the same facts record straight from an IDENTIFY DEVICE
 * reply, without a passport.
 */
#include "scan/scan_drive_facts.h"

#include "ata/identify_layout.h"
#include "ata/task_file.h"
#include "scan/class_bounds.h"

namespace kvl {

ScanDriveFacts ScanFactsOf(const DrivePassport& p) {
    return ScanDriveFacts{p.MaxLba,         p.NativeMaxLba, p.LbaSupported, p.Lba48Supported,
                          p.HpaSupported,   p.UdmaMode,     p.VendorCode};
}

void BoundsFollowPassport(ClassBounds& b, const DrivePassport& p, bool tscTimerMode) {
    b.DriveTimingFactor = PassportTimingFactor(p.UdmaMode, p.HpaSupported, p.NativeMaxLba);
    ApplyClassThresholds(b, tscTimerMode, p.UdmaMode);
}

void TakePassportFacts(ScanSession& s, const DrivePassport& p) {
    s.facts = ScanFactsOf(p);
    BoundsFollowPassport(s.bounds, p, s.ata.time.TscTimerMode);
    // Without this publish, a running worker would keep classifying with the bounds it copied
    // before.
    s.PublishLimits();
}

bool ReadScanDriveFacts(AtaContext& a, ScanDriveFacts& f) {
    a.log->AddLogLine("Get passport...", false, kLogStep);
    // The three steps short-circuit: a failed command, DRQ wait or sector read logs the error and
    // leaves `f` untouched.
    if (!NonDataCommand(a, AtaCommand::Identify(0, 0, static_cast<uint8_t>(0xA0 | a.ch.DevBit))) || !WaitDrq(a) ||
        !ReadSectorData(a)) {
        a.log->AddLogLine("Get passport... Error", true, kLogError);
        return false;
    }
    using namespace identify;
    const uint16_t* w = a.ch.SectorBuf;
    f.LbaSupported = kLbaSupported.In(w);
    f.Lba48Supported = kLba48Supported.In(w);
    f.HpaSupported = kHpaSupported.In(w);
    // MaxLba is the larger of the two capacity fields; the 48-bit one counts only when the drive
    // supports it.
    f.MaxLba = static_cast<int64_t>(kLba28Capacity.Number(w));
    if (f.Lba48Supported) {
        const auto big = static_cast<int64_t>(kLba48Capacity.Number(w));
        if (big > f.MaxLba) f.MaxLba = big;
    }
    f.NativeMaxLba = f.MaxLba;
    f.UdmaMode = 0;
    if (kUdmaWordValid.In(w)) {
        // From the highest mode down, the first selected mode wins; with the word invalid or
        // nothing selected it stays 0.
        for (int m = kUdmaModeCount - 1; m >= 0; --m) {
            if (UdmaSelected(m).In(w)) {
                f.UdmaMode = static_cast<uint8_t>(m);
                break;
            }
        }
    }
    a.log->AddLogLine("Get passport... OK", true, kLogOk);
    return true;
}

}  // namespace kvl
