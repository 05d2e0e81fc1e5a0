#pragma once
// Register-level primitives over one ATA channel: waits, task-file writes, transfers and
// complete commands. They never log (except WaitReady and ResetDrive), never retry and never
// allocate in the hot path.
#include <cstdint>
#include <string>

#include "ata/ata_channel.h"

namespace kvl {

// Waits and tests.
int32_t WaitNotBusy(AtaContext& a);  // busy time in 0.1 ms, or -1 on time-out
bool IsBusy(AtaContext& a);
bool WaitDrq(AtaContext& a);
bool WaitReady(AtaContext& a);
bool RegistersRespond(AtaContext& a);
uint8_t ReadErrorIfAny(AtaContext& a);

// Register writes and reads.
void SelectDevice(AtaContext& a);
void SoftReset(AtaContext& a);
void WriteTaskFile(AtaContext& a, uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid,
                   uint8_t lbaHigh, uint8_t device, uint8_t command);
void WriteTaskFile48(AtaContext& a, uint16_t features, uint16_t count, uint16_t lbaLow, uint16_t lbaMid,
                     uint16_t lbaHigh, uint8_t device, uint8_t command);
void IssueLba28(AtaContext& a, uint8_t command, uint16_t count, int64_t lba);
void IssueLba48(AtaContext& a, uint8_t command, uint16_t count, int64_t lba);
void IssueLba(AtaContext& a, uint8_t command, uint16_t count, int64_t lba);
uint8_t Map48BitOpcode(uint8_t command);
uint64_t ReadTaskFileLba(AtaContext& a);

// Data transfers on the data port; the caller has waited for DRQ.
bool ReadSectorData(AtaContext& a);
bool ReadSectorDataAux(AtaContext& a);
bool WriteSectorData(AtaContext& a);
void ReadDataDwords(AtaContext& a);
void WriteDataDwords(AtaContext& a);

// Complete commands.
bool NonDataCommand(AtaContext& a, uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid,
                    uint8_t lbaHigh, uint8_t device, uint8_t command);
bool ReadSector(AtaContext& a, int64_t lba);
bool WriteSectorVerified(AtaContext& a, int64_t lba);
void ResetDrive(AtaContext& a);

// Buffers and the break request.
void ClearSectorBuf(AtaContext& a);
void ClearDwordBuf(AtaContext& a);
void ClearBreakRequest(AtaContext& a);
inline bool BreakRequested(const AtaContext& a) { return a.brk.BreakRequested.load(std::memory_order_relaxed); }

// " Timeout" for 0, " Error: " + a name for single known bits, else two hex digits.
std::string ErrorText(uint8_t code);

}  // namespace kvl
