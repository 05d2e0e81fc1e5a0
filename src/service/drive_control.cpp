/*
 * Runs the drive control buttons and the adaptor power switch. Each drive command handler claims
 * the channel through Bracketed or its own DriveCommand, borrowing a local ChannelOwner when the
 * context has none, and returns false without touching the drive when the claim fails. StopDrive
 * and Recalibrate clear any break request and wait for ready before sending a non-data command.
 * The adaptor functions read and write one register beside the channel's base port and keep the
 * button state in AdaptorState.
 */
#include "service/drive_control.h"

#include "ata/task_file.h"
#include "channel/channel_owner.h"
#include "identify/passport.h"

namespace kvl {

namespace {
constexpr uint8_t kStandbyImmediate = 0xE0;
constexpr uint8_t kRecalibrate = 0x10;

uint16_t AdaptorPort(const AtaContext& a) { return static_cast<uint16_t>(a.ch.BasePort + kAdaptorPortOffset); }

// ATA device register: bits 7 and 5 set, plus the channel's device-select bit.
uint8_t DeviceByte(const AtaContext& a) { return static_cast<uint8_t>(0xA0 | a.ch.DevBit); }

bool SimpleCommand(AtaContext& a, uint8_t command) {
    return NonDataCommand(a, AtaCommand::NoData(command, DeviceByte(a))).Ok();
}

// Switches the adaptor to `on`: the button's colour first (it stays changed when no adaptor
// answers), then the register, unless what sits there is not the adaptor.
void SwitchAdaptor(AtaContext& a, AdaptorState& s, bool on) {
    s.on = on;
    a.log->AddLogLine(on ? "Adaptor Power ON" : "Adaptor Power OFF", false, kLogStep);
    // Reading before writing tells the adaptor apart from other hardware: only 00h or 01h counts
    // as the adaptor.
    const uint8_t before = a.io->In8(AdaptorPort(a));
    if (before > 1) {
        a.log->AddLogLine("Adaptor PC3000 not found", true, kLogError);
        return;
    }
    a.io->Out8(AdaptorPort(a), on ? 1 : 0);
    // Gives the adaptor 1 ms before the read-back that checks the new value stuck.
    a.clock->SleepMs(1);
    const uint8_t after = a.io->In8(AdaptorPort(a));
    if (on ? after != 1 : after != 0) a.log->AddLogLine("Adaptor PC3000 not found", true, kLogError);
}

// Runs `f` on the passport's drive only while this handler holds the channel; a failed claim
// returns false and `f` never runs.
template <class F>
bool Bracketed(DriveControlContext& c, F&& f) {
    // Declared before `command` so it is still alive for as long as `command` holds a reference to
    // it.
    ChannelOwner alone;
    DriveCommand command(c.channel ? *c.channel : alone);
    if (!command) return false;
    return f(c.passport.ata);
}
}  // namespace

bool StopDrive(AtaContext& a) {
    ClearBreakRequest(a);
    if (!WaitReady(a)) return false;
    a.log->AddLogLine("Stoping drive...", true, kLogStep);
    if (SimpleCommand(a, kStandbyImmediate)) {
        a.clock->SleepMs(200);
        a.log->AddLogLine("Stoping drive... HD Spindle is stoped", true, kLogOk);
        return true;
    }
    a.log->AddLogLine("Stoping Drive... Error", true, kLogError);
    return false;
}

bool Recalibrate(AtaContext& a) {
    ClearBreakRequest(a);
    if (!WaitReady(a)) return false;
    a.log->AddLogLine("Recallibration...", true, kLogStep);
    if (SimpleCommand(a, kRecalibrate)) {
        a.log->AddLogLine("Recallibration... OK", true, kLogOk);
        return true;
    }
    a.log->AddLogLine("Recallibration... Error!", true, kLogError);
    return false;
}

bool StopBtnClick(DriveControlContext& c) { return Bracketed(c, [](AtaContext& a) { return StopDrive(a); }); }

bool RecBtnClick(DriveControlContext& c) { return Bracketed(c, [](AtaContext& a) { return Recalibrate(a); }); }

bool ResetBtnClick(DriveControlContext& c) {
    return Bracketed(c, [](AtaContext& a) {
        ResetDrive(a);
        // The reset counts as successful only if the drive is no longer busy and reports no error.
        return !IsBusy(a) && ReadErrorIfAny(a) == 0;
    });
}

const char* CacheSwitchLine(CacheSwitch s) {
    switch (s) {
        case CacheSwitch::WriteCacheOn: return "Write cache ON command";
        case CacheSwitch::WriteCacheOff: return "Write cache OFF command";
        case CacheSwitch::LookAheadOn: return "Look ahead ON command";
        case CacheSwitch::LookAheadOff: return "Look ahead OFF command";
    }
    // Reached only with a value outside the enum; the caller then logs an empty line.
    return "";
}

uint8_t CacheSwitchFeature(CacheSwitch s) {
    switch (s) {
        case CacheSwitch::WriteCacheOn: return 0x02;
        case CacheSwitch::WriteCacheOff: return 0x82;
        case CacheSwitch::LookAheadOn: return 0xAA;
        case CacheSwitch::LookAheadOff: return 0x55;
    }
    return 0;
}

bool CacheSwitchClick(DriveControlContext& c, CacheSwitch s) {
    AtaContext& a = c.passport.ata;
    ClearBreakRequest(a);
    ChannelOwner alone;
    DriveCommand command(c.channel ? *c.channel : alone);
    if (!command) return false;
    a.log->AddLogLine(CacheSwitchLine(s), false, kLogStep);
    // A drive marked as read-only is refused after the line is logged, so the log still shows
    // which switch was pressed.
    if (!a.writeRefusal.empty()) {
        a.log->AddLogLine(a.writeRefusal, false, kLogError);
        return false;
    }
    // Without register access nothing is sent and the handler only rereads the passport.
    if (c.passport.opt.PioMode &&
        !NonDataCommand(a, AtaCommand::SetFeatures(CacheSwitchFeature(s), 0, DeviceByte(a))).Ok()) {
        return false;  // the passport still shows what the drive kept
    }
    return GetPassport(c.passport, false, true);
}

// Any nonzero read counts as on, including values PowerBtnClick would reject as not the adaptor.
void ShowAdaptorState(AtaContext& a, AdaptorState& s) { s.on = a.io->In8(AdaptorPort(a)) != 0; }

void AdaptorPowerOff(AtaContext& a, AdaptorState& s) { SwitchAdaptor(a, s, false); }

void AdaptorPowerOn(AtaContext& a, AdaptorState& s) { SwitchAdaptor(a, s, true); }

void PowerBtnClick(AtaContext& a, AdaptorState& s) { SwitchAdaptor(a, s, !s.on); }

}  // namespace kvl
