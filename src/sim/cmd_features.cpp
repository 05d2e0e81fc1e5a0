// SET FEATURES (EFh): write cache, look-ahead, acoustic and power management, transfer mode.
#include "sim/ata_device.h"
#include "sim/command_table.h"

namespace kvl {

namespace {

// The high five bits of the count pick the mode class and the low three bits the mode number: 0x0C
// is 1 and 4, PIO flow-control mode 4; 0x45 is 8 and 5, Ultra DMA 5, accepted only if the
// profile's udmaMax is at least 5. The PIO default and multiword DMA cases accept without
// recording anything.
bool TransferMode(AtaDevice& d, uint8_t value) {
    const int n = value & 0x07;
    switch (value >> 3) {
        case 0x00: return n <= 1;  // PIO default mode
        case 0x01:                 // PIO flow-control mode n
            if (n > 4) return false;
            d.pioSelected = n;
            return true;
        case 0x04: return d.profile.udmaMax >= 0 && n <= 2;  // multiword DMA
        case 0x08:                                           // Ultra DMA mode n
            if (d.profile.udmaMax < 0 || n > d.profile.udmaMax) return false;
            d.udmaSelected = n;
            return true;
        default: return false;
    }
}

// The features register picks the subcommand; any refusal aborts before the final steps, and each
// refusing case only changes state once accepted.
void SetFeatures(AtaDevice& d) {
    const uint8_t count = d.r.count;
    bool ok = true;
    switch (d.r.features) {
        case 0x02: d.writeCache = true; break;
        case 0x82: d.writeCache = false; break;
        // If the profile lacks look-ahead, this still succeeds and look-ahead stays off.
        case 0xAA: d.lookAhead = d.profile.lookAheadSupported; break;
        case 0x55:
            d.lookAhead = false;
            d.mech.ForgetStream();
            break;
        case 0x42:
            // The AAM level must lie in 80h..FEh, so 7Fh or FFh aborts.
            ok = d.profile.aam && count >= 0x80 && count <= 0xFE;
            if (ok) d.aamLevel = count;
            break;
        case 0xC2:
            ok = d.profile.aam;
            if (ok) d.aamLevel = 0;
            break;
        case 0x05:
            // APM levels 00h and FFh are refused; other levels are stored as given.
            ok = d.profile.apm && count != 0 && count != 0xFF;
            if (ok) d.apmLevel = count;
            break;
        case 0x85:
            ok = d.profile.apm;
            if (ok) d.apmLevel = 0;
            break;
        case 0x03: ok = TransferMode(d, count); break;
        case 0x66: d.reverting = false; break;
        case 0xCC: d.reverting = true; break;
        default: ok = false; break;
    }
    // After every accepted subcommand, not only the AAM ones, the stored acoustic level is pushed
    // to the mechanics, and the command ends without extra delay.
    if (!ok) return d.Abort();
    d.mech.SetAcousticLevel(d.aamLevel);
    d.Complete(d.WorkStart());
}

}  // namespace

void RegisterFeatureCommands(CommandTable& t) { t[0xEF] = {"SET FEATURES", 0, SetFeatures, nullptr}; }

}  // namespace kvl
