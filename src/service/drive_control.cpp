#include "service/drive_control.h"

#include "ata/task_file.h"

namespace kvl {

namespace {
constexpr uint8_t kStandbyImmediate = 0xE0;
constexpr uint8_t kRecalibrate = 0x10;

uint16_t AdaptorPort(const AtaContext& a) { return static_cast<uint16_t>(a.ch.BasePort + kAdaptorPortOffset); }

bool SimpleCommand(AtaContext& a, uint8_t command) {
    return NonDataCommand(a, AtaCommand::NoData(command, static_cast<uint8_t>(0xA0 | a.ch.DevBit))).Ok();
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

void ShowAdaptorState(AtaContext& a, AdaptorState& s) { s.on = a.io->In8(AdaptorPort(a)) != 0; }

void AdaptorPowerOff(AtaContext& a, AdaptorState& s) {
    s.on = false;
    a.log->AddLogLine("Adaptor Power OFF", false, kLogStep);
    a.io->Out8(AdaptorPort(a), 0);
    a.clock->SleepMs(1);
    if (a.io->In8(AdaptorPort(a)) != 0) a.log->AddLogLine("Adaptor PC3000 not found", true, kLogError);
}

void AdaptorPowerOn(AtaContext& a, AdaptorState& s) {
    s.on = true;
    a.log->AddLogLine("Adaptor Power ON", false, kLogStep);
    a.io->Out8(AdaptorPort(a), 1);
    a.clock->SleepMs(1);
    if (a.io->In8(AdaptorPort(a)) != 1) a.log->AddLogLine("Adaptor PC3000 not found", true, kLogError);
}

void PowerBtnClick(AtaContext& a, AdaptorState& s) {
    if (s.on) {
        AdaptorPowerOff(a, s);
    } else {
        AdaptorPowerOn(a, s);
    }
}

}  // namespace kvl
