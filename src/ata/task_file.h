#pragma once
// Register-level primitives over one ATA channel: waits, task-file writes, transfers and
// complete commands. They never log (except WaitReady and ResetDrive), never retry and never
// allocate in the hot path.
#include <cstdint>
#include <string>

#include "ata/ata_channel.h"
#include "ata/ata_command.h"
#include "ata/command_result.h"
#include "ata/time_base.h"

namespace kvl {

// Waits and tests. On a port space cut off from the drive (PortSpace::CutOff) every wait ends
// at once as failed; LostTo tells that from a time-out.
int32_t WaitNotBusy(AtaContext& a);  // busy time in 0.1 ms, or -1 on time-out or cut-off
bool IsBusy(AtaContext& a);
bool WaitDrq(AtaContext& a);
bool WaitReady(AtaContext& a);
bool RegistersRespond(AtaContext& a);
// True when the drive is busy and will not end its busy time before `deadline` (it says so on
// the virtual drive only, see PortSpace::BusyEndsAt): a wait may then move the clock on at once.
bool BusyPast(AtaContext& a, uint64_t deadline);
// For a wait that counts 0.1 ms units and gives up after `left` more: when the drive stays busy
// through all of them, every unit but the last is passed at once (their looks could only find it
// busy). Returns the units passed, 0 when the drive may answer in time.
int64_t SkipBusyUnits(AtaContext& a, Delay100usSteps& units, int64_t left);
// True once the channel is cut off: what the primitives read is not the drive's.
inline bool ChannelCutOff(const AtaContext& a) { return a.io->CutOff(); }
// Why a wait failed: a Break cut the worker off, or the drive took too long.
inline Transport LostTo(const AtaContext& a) { return ChannelCutOff(a) ? Transport::Broken : Transport::TimedOut; }
uint8_t ReadErrorIfAny(AtaContext& a);

// Register writes and reads.
void SelectDevice(AtaContext& a);
void SoftReset(AtaContext& a);
// Issues `cmd`: the 48-bit form's previous bytes first, then Features .. Device with the
// channel's device bit, then Command. A refused command writes nothing and returns false.
bool WriteTaskFile(AtaContext& a, const AtaCommand& cmd);
// An LBA command as the channel addresses it (AtaCommand::Lba). False: the channel's form cannot
// carry the address or count, nothing was written, and the caller must not wait for an answer.
inline bool IssueLba(AtaContext& a, uint8_t command, uint32_t count, int64_t lba) {
    return WriteTaskFile(a, AtaCommand::Lba(a.ch, command, count, lba));
}
// The line that says why IssueLba refused (empty when it would not).
inline std::string LbaRefusalLine(const AtaContext& a, uint8_t command, uint32_t count, int64_t lba) {
    return RefusalLine(AtaCommand::Lba(a.ch, command, count, lba).refusal, lba, count);
}
uint64_t ReadTaskFileLba(AtaContext& a);
// Reads Status, Error, Count, LBA Low/Mid/High and Device, in that order, into `r.outputs`.
void ReadOutputs(AtaContext& a, CommandResult& r);

// Data transfers on the data port; the caller has waited for DRQ.
bool ReadSectorData(AtaContext& a);
bool ReadSectorDataAux(AtaContext& a);
bool WriteSectorData(AtaContext& a);
void ReadDataDwords(AtaContext& a);
void WriteDataDwords(AtaContext& a);

// Complete commands.
// Waits for the drive, issues `cmd`, waits for it to finish and reads its error state.
CommandResult NonDataCommand(AtaContext& a, const AtaCommand& cmd);
// One sector by LBA; an address the channel cannot carry is Transport::Refused, nothing sent.
CommandResult ReadSector(AtaContext& a, int64_t lba);
CommandResult WriteSectorVerified(AtaContext& a, int64_t lba);
void ResetDrive(AtaContext& a);

// Buffers and the break request.
void ClearSectorBuf(AtaContext& a);
void ClearDwordBuf(AtaContext& a);
void ClearBreakRequest(AtaContext& a);
inline bool BreakRequested(const AtaContext& a) { return a.brk.BreakRequested.load(std::memory_order_relaxed); }

}  // namespace kvl
