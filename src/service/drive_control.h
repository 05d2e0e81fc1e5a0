#pragma once
// The drive control commands: STANDBY IMMEDIATE, RECALIBRATE, the soft reset, the write-cache
// and look-ahead switches and the PC-3000 power adaptor switch. StopDrive and Recalibrate are
// also building blocks of the scan and the seek test, which call them from their own worker
// (which owns the channel then); the *Click handlers are the window's buttons and the command
// line's commands: one drive command at a time, the workers parked around it.
#include <cstdint>

#include "ata/ata_channel.h"

namespace kvl {

class ChannelOwner;
struct PassportContext;

// STANDBY IMMEDIATE with its lines ("Stoping drive..."). False when not ready or refused.
bool StopDrive(AtaContext& a);
// RECALIBRATE with its lines ("Recallibration...").
bool Recalibrate(AtaContext& a);

// What the handlers run on: the drive and its passport (refreshed after a switch; PioMode says
// whether commands go to the registers) and the channel's owner (null: nothing else runs).
struct DriveControlContext {
    PassportContext& passport;
    ChannelOwner* channel = nullptr;
};

// "&Sleep", "Re&call", "&Reset". False when another drive command was in progress or the drive
// refused.
bool StopBtnClick(DriveControlContext& c);
bool RecBtnClick(DriveControlContext& c);
bool ResetBtnClick(DriveControlContext& c);

// The four buttons of the cache switch group, each a SET FEATURES subcommand.
enum class CacheSwitch : uint8_t { WriteCacheOn, WriteCacheOff, LookAheadOn, LookAheadOff };
// Its log line ("Write cache ON command", ...) and SET FEATURES subcommand.
const char* CacheSwitchLine(CacheSwitch s);
uint8_t CacheSwitchFeature(CacheSwitch s);
// Logs the line, sends SET FEATURES (only with register access) and refreshes the passport
// when the drive took it (always without register access). A drive nothing may be changed on
// refuses with the context's reason. True when the passport was refreshed.
bool CacheSwitchClick(DriveControlContext& c, CacheSwitch s);

// The adaptor's control register sits at BasePort + 16h: 1 on, 0 off; reads give the state.
constexpr uint16_t kAdaptorPortOffset = 0x16;

// The state the Power button's font colour shows (yellow on, red off).
struct AdaptorState {
    bool on = false;
};

// Reads the register once (start-up): 0 off, anything else on.
void ShowAdaptorState(AtaContext& a, AdaptorState& s);
// The Power button: switches to the other state, logs, writes, reads back. The register is read
// first: anything but 00h or 01h is not the adaptor (the port may belong to another device of a
// PCI controller), which is logged and nothing is written.
void PowerBtnClick(AtaContext& a, AdaptorState& s);
// Switches the drive's power off whatever the button shows (the scan's "Power off" end action).
void AdaptorPowerOff(AtaContext& a, AdaptorState& s);
void AdaptorPowerOn(AtaContext& a, AdaptorState& s);

}  // namespace kvl
