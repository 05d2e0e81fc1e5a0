#include "ata/task_file.h"

#include <cstring>

namespace kvl {

namespace {
uint16_t Port(const AtaContext& a, uint16_t offset) { return static_cast<uint16_t>(a.ch.BasePort + offset); }
uint8_t Byte(uint64_t v, int shift) { return static_cast<uint8_t>((v >> shift) & 0xFF); }
}  // namespace

int32_t WaitNotBusy(AtaContext& a) {
    const uint64_t start = a.clock->ReadTsc();
    uint64_t now = start;
    const uint64_t deadline = start + a.ch.BsyTimeout;
    while (now < deadline) {
        if ((a.io->In8(a.ch.StatusPort) & st::kBsy) == 0) {
            // A clock figure never measured (or absurdly slow) must not divide by zero.
            const uint64_t divisor = a.time.BusyDivisor > 0 ? static_cast<uint64_t>(a.time.BusyDivisor) : 1;
            return static_cast<int32_t>((now - start) / divisor);
        }
        a.ProcessEvents();
        now = a.clock->ReadTsc();
    }
    return -1;
}

bool IsBusy(AtaContext& a) { return (a.io->In8(a.ch.StatusPort) & st::kBsy) != 0; }

bool WaitDrq(AtaContext& a) {
    const uint64_t deadline = a.clock->ReadTsc() + a.ch.DrqTimeout;
    while (a.clock->ReadTsc() < deadline) {
        if (a.io->In8(Port(a, reg::kStatus)) & st::kDrq) return true;
    }
    return false;
}

bool WaitReady(AtaContext& a) {
    a.RefreshIndicators();
    if (a.IgnoreDrdy.load()) return true;
    a.log->AddLogLine("Waiting of readiness...", false, kLogStep);
    SelectDevice(a);
    const uint64_t deadline = a.clock->ReadTsc() + a.ch.DrdyTimeout;
    for (;;) {
        a.ProcessEvents();
        const bool notReady = (a.io->In8(a.ch.StatusPort) & 0xD0) != 0x50;
        a.RefreshIndicators();
        const uint64_t now = a.clock->ReadTsc();
        if (now > deadline) {
            a.log->AddLogLine("Waiting of readiness... Drive not ready!", true, kLogError);
            return false;
        }
        if (!notReady) break;
    }
    if (!RegistersRespond(a)) return false;
    a.log->AddLogLine("Waiting of readiness... Drive is ready", true, kLogOk);
    return true;
}

bool RegistersRespond(AtaContext& a) {
    a.io->Out8(Port(a, reg::kCount), 0x55);
    a.clock->SleepMs(3);
    const bool countEchoes = a.io->In8(Port(a, reg::kCount)) == 0x55;
    a.clock->SleepMs(4);
    a.io->Out8(Port(a, reg::kLbaLow), 0xAA);
    a.clock->SleepMs(5);
    const bool lbaLowEchoes = a.io->In8(Port(a, reg::kLbaLow)) == 0xAA;
    return countEchoes && lbaLowEchoes;
}

uint8_t ReadErrorIfAny(AtaContext& a) {
    SelectDevice(a);
    if (a.io->In8(a.ch.StatusPort) & st::kErr) return a.io->In8(Port(a, reg::kError));
    return 0;
}

void SelectDevice(AtaContext& a) {
    const uint8_t device = a.io->In8(Port(a, reg::kDevice));
    a.io->Out8(Port(a, reg::kDevice), static_cast<uint8_t>((device & ~0x10) | a.ch.DevBit));
}

void SoftReset(AtaContext& a) {
    a.io->Out8(a.ch.CtrlPort, ctl::kSrst);
    a.clock->SleepMs(1);
    a.io->Out8(a.ch.CtrlPort, 0x00);
}

void WriteTaskFile(AtaContext& a, uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid,
                   uint8_t lbaHigh, uint8_t device, uint8_t command) {
    a.io->Out8(Port(a, reg::kFeatures), features);
    a.io->Out8(Port(a, reg::kCount), count);
    a.io->Out8(Port(a, reg::kLbaLow), lbaLow);
    a.io->Out8(Port(a, reg::kLbaMid), lbaMid);
    a.io->Out8(Port(a, reg::kLbaHigh), lbaHigh);
    a.io->Out8(Port(a, reg::kDevice), static_cast<uint8_t>((device & 0xEF) | a.ch.DevBit));
    a.io->Out8(Port(a, reg::kCommand), command);
}

void WriteTaskFile48(AtaContext& a, uint16_t features, uint16_t count, uint16_t lbaLow, uint16_t lbaMid,
                     uint16_t lbaHigh, uint8_t device, uint8_t command) {
    a.io->Out8(Port(a, reg::kFeatures), Byte(features, 8));
    a.io->Out8(Port(a, reg::kCount), Byte(count, 8));
    a.io->Out8(Port(a, reg::kLbaLow), Byte(lbaLow, 8));
    a.io->Out8(Port(a, reg::kLbaMid), Byte(lbaMid, 8));
    a.io->Out8(Port(a, reg::kLbaHigh), Byte(lbaHigh, 8));
    WriteTaskFile(a, Byte(features, 0), Byte(count, 0), Byte(lbaLow, 0), Byte(lbaMid, 0), Byte(lbaHigh, 0),
                  device, command);
}

void IssueLba28(AtaContext& a, uint8_t command, uint16_t count, int64_t lba) {
    const auto v = static_cast<uint64_t>(lba);
    WriteTaskFile(a, 0x00, Byte(count, 0), Byte(v, 0), Byte(v, 8), Byte(v, 16),
                  static_cast<uint8_t>(0xE0 | ((v >> 24) & 0x0F)), command);
}

void IssueLba48(AtaContext& a, uint8_t command, uint16_t count, int64_t lba) {
    const auto v = static_cast<uint64_t>(lba);
    WriteTaskFile48(a, 0x0000, count, static_cast<uint16_t>(Byte(v, 24) << 8 | Byte(v, 0)),
                    static_cast<uint16_t>(Byte(v, 32) << 8 | Byte(v, 8)),
                    static_cast<uint16_t>(Byte(v, 40) << 8 | Byte(v, 16)), 0xE0, command);
}

uint8_t Map48BitOpcode(uint8_t command) {
    switch (command) {
        case 0x20: return 0x24;  // READ SECTORS EXT
        case 0x30: return 0x34;  // WRITE SECTORS EXT
        case 0x40: return 0x42;  // READ VERIFY SECTORS EXT
        case 0x70: return 0x42;  // SEEK has no 48-bit form: a verify goes in its place
        case 0xF8: return 0x27;  // READ NATIVE MAX ADDRESS EXT
        case 0xF9: return 0x37;  // SET MAX ADDRESS EXT
        default: return 0x00;    // NOP
    }
}

void IssueLba(AtaContext& a, uint8_t command, uint16_t count, int64_t lba) {
    if (a.ch.Lba48) {
        IssueLba48(a, Map48BitOpcode(command), count, lba);
    } else {
        IssueLba28(a, command, count, lba);
    }
}

uint64_t ReadTaskFileLba(AtaContext& a) {
    uint64_t lba = a.io->In8(Port(a, reg::kLbaLow));
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaMid))} << 8;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaHigh))} << 16;
    if (!a.ch.Lba48) {
        lba |= uint64_t{a.io->In8(Port(a, reg::kDevice)) & 0x0Fu} << 24;
        return lba;
    }
    a.io->Out8(a.ch.CtrlPort, ctl::kHob);
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaLow))} << 24;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaMid))} << 32;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaHigh))} << 40;
    a.io->Out8(a.ch.CtrlPort, 0x00);
    return lba;
}

namespace {
// After a sector the drive is waited for and its error state read; the error check runs even
// after a time-out, so the register traffic is the same on both paths.
bool FinishDataPhase(AtaContext& a) {
    const bool settled = WaitNotBusy(a) >= 0;
    const uint8_t error = ReadErrorIfAny(a);
    return settled && error == 0;
}
}  // namespace

bool ReadSectorData(AtaContext& a) {
    a.io->InString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    return FinishDataPhase(a);
}

bool ReadSectorDataAux(AtaContext& a) {
    a.io->InString16(Port(a, reg::kData), a.ch.AuxSectorBuf, 256);
    return FinishDataPhase(a);
}

bool WriteSectorData(AtaContext& a) {
    a.io->OutString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    return FinishDataPhase(a);
}

void ReadDataDwords(AtaContext& a) { a.io->InString32(Port(a, reg::kData), a.ch.DwordBuf, 128); }

void WriteDataDwords(AtaContext& a) { a.io->OutString32(Port(a, reg::kData), a.ch.DwordBuf, 128); }

bool NonDataCommand(AtaContext& a, uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid,
                    uint8_t lbaHigh, uint8_t device, uint8_t command) {
    if (WaitNotBusy(a) < 0) return false;
    WriteTaskFile(a, features, count, lbaLow, lbaMid, lbaHigh, device, command);
    if (WaitNotBusy(a) < 0) return false;
    return ReadErrorIfAny(a) == 0;
}

bool ReadSector(AtaContext& a, int64_t lba) {
    if (WaitNotBusy(a) < 0) return false;
    IssueLba(a, 0x20, 1, lba);
    if (WaitNotBusy(a) < 0) return false;
    if (!WaitDrq(a)) return false;
    if (!ReadSectorData(a)) return false;
    return ReadErrorIfAny(a) == 0;
}

bool WriteSectorVerified(AtaContext& a, int64_t lba) {
    if (WaitNotBusy(a) < 0) return false;
    IssueLba(a, 0x30, 1, lba);
    if (WaitNotBusy(a) < 0) return false;
    if (!WaitDrq(a)) return false;
    if (!WriteSectorData(a)) return false;
    IssueLba(a, 0x40, 1, lba);
    if (WaitNotBusy(a) < 0) return false;
    // The verify's own outcome counts too: a sector that does not read back is not written.
    return ReadErrorIfAny(a) == 0;
}

void ResetDrive(AtaContext& a) {
    a.log->AddLogLine("Drive reset...", false, kLogStep);
    a.ProcessEvents();
    SoftReset(a);
    if (a.ch.DevBit != 0) a.clock->SleepMs(500);
    SelectDevice(a);
    if (WaitNotBusy(a) < 0) {
        a.log->AddLogLine("Drive reset... timeout", true, kLogError);
        return;
    }
    const uint8_t code = ReadErrorIfAny(a);
    if (code != 0) {
        a.log->AddLogLine(ErrorText(code), true, kLogError);
    } else {
        a.log->AddLogLine("Reset OK", true, kLogOk);
    }
}

void ClearSectorBuf(AtaContext& a) { std::memset(a.ch.SectorBuf, 0, sizeof a.ch.SectorBuf); }

void ClearDwordBuf(AtaContext& a) { std::memset(a.ch.DwordBuf, 0, sizeof a.ch.DwordBuf); }

void ClearBreakRequest(AtaContext& a) {
    a.brk.BreakRequested = false;
    a.brk.PauseCount = 0;
    a.brk.BreakLedColor = 0x808080;
}

}  // namespace kvl
