#pragma once
// Drive control commands used as building blocks: STANDBY IMMEDIATE, RECALIBRATE and the
// PC-3000 power adaptor switch. The window's buttons bracket them with the worker suspension;
// the scan calls them from its own worker, which owns the channel then.
#include <cstdint>

#include "ata/ata_channel.h"

namespace kvl {

// STANDBY IMMEDIATE with its lines ("Stoping drive..."). False when not ready or refused.
bool StopDrive(AtaContext& a);
// RECALIBRATE with its lines ("Recallibration...").
bool Recalibrate(AtaContext& a);

// The adaptor's control register sits at BasePort + 16h: 1 on, 0 off; reads give the state.
constexpr uint16_t kAdaptorPortOffset = 0x16;

// The state the Power button's font colour shows (yellow on, red off).
struct AdaptorState {
    bool on = false;
};

// Reads the register once (start-up): 0 off, anything else on.
void ShowAdaptorState(AtaContext& a, AdaptorState& s);
// The Power button: switches to the other state, logs, writes, reads back.
void PowerBtnClick(AtaContext& a, AdaptorState& s);
// Switches the drive's power off whatever the button shows (the scan's "Power off" end action).
void AdaptorPowerOff(AtaContext& a, AdaptorState& s);
void AdaptorPowerOn(AtaContext& a, AdaptorState& s);

}  // namespace kvl
