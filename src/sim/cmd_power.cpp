// Power modes and the commands that only report: STANDBY, IDLE, CHECK POWER MODE, SLEEP,
// FLUSH CACHE, EXECUTE DEVICE DIAGNOSTIC.
#include "sim/ata_device.h"
#include "sim/command_table.h"

namespace kvl {

namespace {

void Standby(AtaDevice& d) {
    const bool spinning = d.power == PowerMode::Active;
    d.power = PowerMode::Standby;
    d.mech.ForgetStream();
    // Spinning down takes a moment; a stopped drive answers at once.
    d.Complete(d.WorkStart() + (spinning ? d.mech.Delay(50000) : 0));
}

void Idle(AtaDevice& d) {
    const bool stopped = d.power == PowerMode::Standby;
    d.power = PowerMode::Active;
    d.Complete(d.WorkStart() + (stopped ? d.mech.Delay(d.profile.timing.spinUpMs * 1000) : 0));
}

void CheckPowerMode(AtaDevice& d) {
    d.r.count = d.power == PowerMode::Standby ? 0x00 : 0xFF;
    d.Complete(d.WorkStart());
}

void FlushCache(AtaDevice& d) { d.Complete(d.WorkStart()); }

void Diagnostic(AtaDevice& d) {
    d.r.count = 0x01;
    d.r.lbaLow = 0x01;
    d.r.lbaMid = 0x00;
    d.r.lbaHigh = 0x00;
    d.r.error = 0x01;  // passed; the status carries no ERR
    d.Complete(d.WorkStart() + d.mech.Delay(d.profile.timing.resetMs * 1000));
}

}  // namespace

void RegisterPowerCommands(CommandTable& t) {
    t[0xE0] = {"STANDBY IMMEDIATE", 0, Standby, nullptr};
    t[0x94] = {"STANDBY IMMEDIATE", 0, Standby, nullptr};
    t[0xE2] = {"STANDBY", 0, Standby, nullptr};
    t[0x96] = {"STANDBY", 0, Standby, nullptr};
    t[0xE6] = {"SLEEP", 0, Standby, nullptr};
    t[0x99] = {"SLEEP", 0, Standby, nullptr};
    t[0xE1] = {"IDLE IMMEDIATE", 0, Idle, nullptr};
    t[0x95] = {"IDLE IMMEDIATE", 0, Idle, nullptr};
    t[0xE3] = {"IDLE", 0, Idle, nullptr};
    t[0x97] = {"IDLE", 0, Idle, nullptr};
    t[0xE5] = {"CHECK POWER MODE", 0, CheckPowerMode, nullptr};
    t[0x98] = {"CHECK POWER MODE", 0, CheckPowerMode, nullptr};
    t[0xE7] = {"FLUSH CACHE", 0, FlushCache, nullptr};
    t[0xEA] = {"FLUSH CACHE EXT", cmd::kLba48, FlushCache, nullptr};
    t[0x90] = {"EXECUTE DEVICE DIAGNOSTIC", 0, Diagnostic, nullptr};
}

}  // namespace kvl
