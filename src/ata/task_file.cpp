/*
 * Drives one ATA channel through its task-file registers. Every access goes through the context's
 * port space, and every wait reads the context's clock against a per-channel time-out. A command
 * follows a fixed path: wait for BSY to clear, write the register block inside one atomic
 * sequence, and wait again. A data command then also waits for DRQ and moves 256 words. Status is
 * read last, and Error as well when ERR is set. Failures come back as CommandResult values marked
 * lost, with LostTo naming the reason. On a port space that knows when its drive will answer, the
 * waits move the clock forward instead of polling out the busy time.
 */
#include "ata/task_file.h"

#include <cstring>

namespace kvl {

namespace {
uint16_t Port(const AtaContext& a, uint16_t offset) { return static_cast<uint16_t>(a.ch.BasePort + offset); }
}  // namespace

// True only when the port space knows the busy end and it is at or past the deadline; 0 ("not
// known or not busy") never counts.
bool BusyPast(AtaContext& a, uint64_t deadline) {
    const uint64_t ends = a.io->BusyEndsAt(a.ch.StatusPort);
    return ends != 0 && ends >= deadline;
}

// Leaves one unit to poll. With 10 units left and the drive busy past their deadline, 9 are
// skipped and 9 is returned; with 1 or fewer left, nothing is skipped.
int64_t SkipBusyUnits(AtaContext& a, Delay100usSteps& units, int64_t left) {
    if (left <= 1 || !BusyPast(a, units.DeadlineAfter(left))) return 0;
    units.Skip(left - 1);
    return left - 1;
}

namespace {
// A wait its drive will not end in time is a time-out already: on the virtual drive the clock
// moves to the deadline at once instead of polling the time-out out in real time.
void SkipWaitThatCannotEnd(AtaContext& a, uint64_t deadline) {
    // Moving the clock to the deadline makes the caller's next time test end the wait as a
    // time-out.
    if (BusyPast(a, deadline)) a.clock->SpinUntil(deadline);
}

// The same for a wait that ends with the busy time: every look before its end could only find
// the drive busy, so the clock moves to just before it and the next look finds the drive ready,
// as polling would have (a long retry of an unreadable sector costs no real time either).
void SkipBusyTime(AtaContext& a, uint64_t deadline) {
    const uint64_t ends = a.io->BusyEndsAt(a.ch.StatusPort);
    if (ends == 0) return;
    // With a deadline of 1000 and a busy end of 700, the clock moves to 699, so the next status
    // read is the last one before the drive turns ready.
    a.clock->SpinUntil(ends >= deadline ? deadline : ends - 1);
}
}  // namespace

int32_t WaitNotBusy(AtaContext& a) {
    const uint64_t start = a.clock->ReadTsc();
    uint64_t now = start;
    // BsyTimeout is in clock ticks, since it is added to a raw clock reading.
    const uint64_t deadline = start + a.ch.BsyTimeout;
    while (now < deadline) {
        if ((a.io->In8(a.ch.StatusPort) & ata::kBsy) == 0) {
            // Cut-off is asked only once BSY reads clear, since a cut-off port space's reads end
            // the wait at once.
            if (ChannelCutOff(a)) return -1;  // the answer was not the drive's
            // A clock figure never measured (or absurdly slow) must not divide by zero.
            const uint64_t divisor = a.time.BusyDivisor > 0 ? static_cast<uint64_t>(a.time.BusyDivisor) : 1;
            // Ticks a whole-command port space spent inside the issuing access are added, because
            // polling saw none of them. With 5000 ticks measured, 0 taken and a divisor of 1000,
            // the result is 5.
            return static_cast<int32_t>((now - start + a.io->TakeCommandTicks()) / divisor);
        }
        a.ProcessEvents();
        SkipBusyTime(a, deadline);
        now = a.clock->ReadTsc();
    }
    // Only a time-out reaches here, and it returns -1, the same value a cut-off gets.
    return -1;
}

// A single Status read with no waiting.
bool IsBusy(AtaContext& a) { return (a.io->In8(a.ch.StatusPort) & ata::kBsy) != 0; }

bool WaitDrq(AtaContext& a) {
    // DrqTimeout is counted from entry, so the DRQ wait starts fresh after any busy wait before
    // it.
    const uint64_t deadline = a.clock->ReadTsc() + a.ch.DrqTimeout;
    while (a.clock->ReadTsc() < deadline) {
        if (a.io->In8(Port(a, reg::kStatus)) & ata::kDrq) return true;
        if (ChannelCutOff(a)) return false;
        SkipWaitThatCannotEnd(a, deadline);
    }
    return false;
}

bool WaitReady(AtaContext& a) {
    a.RefreshIndicators();
    // With DRDY ignored, the wait returns at once, without selecting the device, logging or
    // checking the registers.
    if (a.ignoreDrdy.load()) return true;
    a.log->AddLogLine("Waiting of readiness...", false, kLogStep);
    SelectDevice(a);
    const uint64_t deadline = a.clock->ReadTsc() + a.ch.DrdyTimeout;
    for (;;) {
        a.ProcessEvents();
        // Masks BSY, DRDY and DSC (bits 7, 6 and 4). Ready means BSY clear with DRDY and DSC set.
        const bool notReady = (a.io->In8(a.ch.StatusPort) & 0xD0) != 0x50;
        if (ChannelCutOff(a)) return false;
        a.RefreshIndicators();
        const uint64_t now = a.clock->ReadTsc();
        // The deadline is tested before readiness, so a ready status read once the clock is past
        // the deadline still ends in "not ready".
        if (now > deadline) {
            a.log->AddLogLine("Waiting of readiness... Drive not ready!", true, kLogError);
            return false;
        }
        if (!notReady) break;
        // The loop only gives up once the clock is strictly past the deadline, so the skip targets
        // deadline + 1.
        SkipWaitThatCannotEnd(a, deadline + 1);
    }
    // A drive that reports ready must also echo written values before the wait counts as passed.
    if (!RegistersRespond(a)) return false;
    a.log->AddLogLine("Waiting of readiness... Drive is ready", true, kLogOk);
    return true;
}

bool RegistersRespond(AtaContext& a) {
    // Writes complementary patterns, 55h and AAh, to two registers and reads each back; both must
    // echo.
    a.io->Out8(Port(a, reg::kCount), 0x55);
    a.clock->SleepMs(3);
    const bool countEchoes = a.io->In8(Port(a, reg::kCount)) == 0x55;
    a.clock->SleepMs(4);
    a.io->Out8(Port(a, reg::kLbaLow), 0xAA);
    a.clock->SleepMs(5);
    const bool lbaLowEchoes = a.io->In8(Port(a, reg::kLbaLow)) == 0xAA;
    return countEchoes && lbaLowEchoes;
}

namespace {
// ReadErrorIfAny that also keeps the Status byte it read.
uint8_t ReadErrorIfAny(AtaContext& a, uint8_t& status) {
    // The device is selected before Status is read, so the Status and Error bytes come from this
    // context's drive.
    SelectDevice(a);
    status = a.io->In8(a.ch.StatusPort);
    if (status & ata::kErr) return a.io->In8(Port(a, reg::kError));
    return 0;
}

// The drive's answer to a command it has finished.
CommandResult Answer(AtaContext& a, int32_t busyTime) {
    CommandResult r;
    r.busyTime = busyTime;
    r.error = ReadErrorIfAny(a, r.status);
    // Registers read from a cut-off port space are not the drive's, so the answer is dropped as a
    // broken transport.
    if (ChannelCutOff(a)) return CommandResult::Lost(Transport::Broken);
    return r;
}
}  // namespace

uint8_t ReadErrorIfAny(AtaContext& a) {
    uint8_t status = 0;
    return ReadErrorIfAny(a, status);
}

void SelectDevice(AtaContext& a) {
    // The read-modify-write of the Device register runs whole, so no other thread's access lands
    // between the read and the write.
    AtomicSequence whole(*a.io);
    const uint8_t device = a.io->In8(Port(a, reg::kDevice));
    // Only bit 4 is replaced by the channel's DevBit; the other Device bits keep what the register
    // held.
    a.io->Out8(Port(a, reg::kDevice), static_cast<uint8_t>((device & ~0x10) | a.ch.DevBit));
}

void SoftReset(AtaContext& a) {
    AtomicSequence whole(*a.io);
    // Setting SRST and then writing 0 forms the reset pulse, and both writes stay inside one
    // atomic sequence.
    a.io->Out8(a.ch.CtrlPort, ata::kSrst);
    a.clock->SleepMs(1);
    a.io->Out8(a.ch.CtrlPort, 0x00);
}

namespace {
// The one place the command block is written.
void WriteRegisters(AtaContext& a, uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid, uint8_t lbaHigh,
                    uint8_t device, uint8_t command) {
    a.io->Out8(Port(a, reg::kFeatures), features);
    a.io->Out8(Port(a, reg::kCount), count);
    a.io->Out8(Port(a, reg::kLbaLow), lbaLow);
    a.io->Out8(Port(a, reg::kLbaMid), lbaMid);
    a.io->Out8(Port(a, reg::kLbaHigh), lbaHigh);
    // Bit 4 of the command's device byte is replaced by the channel's DevBit, so the command
    // always goes to this context's drive.
    a.io->Out8(Port(a, reg::kDevice), static_cast<uint8_t>((device & 0xEF) | a.ch.DevBit));
    // Command is written last because writing it starts the command; every other register must
    // already hold its value.
    a.io->Out8(Port(a, reg::kCommand), command);
}
}  // namespace

bool WriteTaskFile(AtaContext& a, const AtaCommand& c) {
    // An invalid command writes nothing and returns false.
    if (!c.Valid()) return false;
    AtomicSequence whole(*a.io);
    if (c.ext) {
        // For 48-bit commands the previous bytes go first. Each register keeps the last two
        // writes, so the earlier write becomes the high-order byte.
        a.io->Out8(Port(a, reg::kFeatures), c.prevFeatures);
        a.io->Out8(Port(a, reg::kCount), c.prevCount);
        a.io->Out8(Port(a, reg::kLbaLow), c.prevLbaLow);
        a.io->Out8(Port(a, reg::kLbaMid), c.prevLbaMid);
        a.io->Out8(Port(a, reg::kLbaHigh), c.prevLbaHigh);
    }
    WriteRegisters(a, c.features, c.count, c.lbaLow, c.lbaMid, c.lbaHigh, c.device, c.command);
    return true;
}

uint64_t ReadTaskFileLba(AtaContext& a) {
    uint64_t lba = a.io->In8(Port(a, reg::kLbaLow));
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaMid))} << 8;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaHigh))} << 16;
    if (!a.ch.Lba48) {
        // In 28-bit mode, LBA bits 24-27 are the Device register's low nibble. LbaLow 34h, LbaMid
        // 12h, LbaHigh 00h and Device E1h give 01001234h.
        lba |= uint64_t{a.io->In8(Port(a, reg::kDevice)) & 0x0Fu} << 24;
        return lba;
    }
    AtomicSequence hob(*a.io);
    // With HOB set, the three LBA registers read back their previous bytes, which hold bits 24-47.
    // The atomic sequence keeps other threads from reading with HOB still set.
    a.io->Out8(a.ch.CtrlPort, ata::kHob);
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaLow))} << 24;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaMid))} << 32;
    lba |= uint64_t{a.io->In8(Port(a, reg::kLbaHigh))} << 40;
    // Writing 0 clears HOB again before the sequence ends.
    a.io->Out8(a.ch.CtrlPort, 0x00);
    return lba;
}

namespace {
// After a sector the drive is waited for and its error state read; the error check runs even
// after a time-out, so the register traffic is the same on both paths.
CommandResult FinishDataPhase(AtaContext& a) {
    const int32_t busy = WaitNotBusy(a);
    CommandResult r = Answer(a, busy);
    if (busy < 0) r.transport = LostTo(a);
    return r;
}
}  // namespace

bool ReadSectorData(AtaContext& a) {
    a.io->InString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    // Ok reflects both the wait after the sector and the drive's error state.
    return FinishDataPhase(a).Ok();
}

bool ReadSectorDataAux(AtaContext& a) {
    a.io->InString16(Port(a, reg::kData), a.ch.AuxSectorBuf, 256);
    return FinishDataPhase(a).Ok();
}

bool WriteSectorData(AtaContext& a) {
    a.io->OutString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    return FinishDataPhase(a).Ok();
}

// Moves 128 dwords (512 bytes) with no wait or status check; the caller handles the handshake.
void ReadDataDwords(AtaContext& a) { a.io->InString32(Port(a, reg::kData), a.ch.DwordBuf, 128); }

void WriteDataDwords(AtaContext& a) { a.io->OutString32(Port(a, reg::kData), a.ch.DwordBuf, 128); }

void ReadOutputs(AtaContext& a, CommandResult& r) {
    TaskFileOutputs& o = r.outputs;
    // Status is read through the channel's status port, and all seven output registers are read in
    // a fixed order.
    o.status = a.io->In8(a.ch.StatusPort);
    o.error = a.io->In8(Port(a, reg::kError));
    o.count = a.io->In8(Port(a, reg::kCount));
    o.lbaLow = a.io->In8(Port(a, reg::kLbaLow));
    o.lbaMid = a.io->In8(Port(a, reg::kLbaMid));
    o.lbaHigh = a.io->In8(Port(a, reg::kLbaHigh));
    o.device = a.io->In8(Port(a, reg::kDevice));
}

CommandResult NonDataCommand(AtaContext& a, const AtaCommand& cmd) {
    // An invalid command is refused before any port is touched.
    if (!cmd.Valid()) return CommandResult::Lost(Transport::Refused);
    // The drive must be idle before the registers are written; a lost wait is returned as it
    // stands.
    if (WaitNotBusy(a) < 0) return CommandResult::Lost(LostTo(a));
    WriteTaskFile(a, cmd);
    const int32_t busy = WaitNotBusy(a);
    if (busy < 0) return CommandResult::Lost(LostTo(a));
    return Answer(a, busy);
}

CommandResult ReadSector(AtaContext& a, int64_t lba) {
    const AtaCommand read = AtaCommand::Lba(a.ch, 0x20, 1, lba);
    if (!read.Valid()) return CommandResult::Lost(Transport::Refused);
    if (WaitNotBusy(a) < 0) return CommandResult::Lost(LostTo(a));
    WriteTaskFile(a, read);
    const int32_t busy = WaitNotBusy(a);
    if (busy < 0) return CommandResult::Lost(LostTo(a));
    if (!WaitDrq(a)) return CommandResult::Lost(LostTo(a));
    a.io->InString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    // A failed data phase is returned as its own result. Otherwise the answer is read again,
    // carrying the busy time from after the command was issued.
    if (const CommandResult data = FinishDataPhase(a); !data) return data;
    return Answer(a, busy);
}

CommandResult WriteSectorVerified(AtaContext& a, int64_t lba) {
    const AtaCommand write = AtaCommand::Lba(a.ch, 0x30, 1, lba);
    const AtaCommand verify = AtaCommand::Lba(a.ch, 0x40, 1, lba);
    // Both commands are checked first, so a refused verify never follows a write already sent.
    if (!write.Valid() || !verify.Valid()) return CommandResult::Lost(Transport::Refused);
    if (WaitNotBusy(a) < 0) return CommandResult::Lost(LostTo(a));
    WriteTaskFile(a, write);
    if (WaitNotBusy(a) < 0) return CommandResult::Lost(LostTo(a));
    if (!WaitDrq(a)) return CommandResult::Lost(LostTo(a));
    a.io->OutString16(Port(a, reg::kData), a.ch.SectorBuf, 256);
    // An error in the written sector's data phase ends the sequence before the verify is issued.
    if (const CommandResult data = FinishDataPhase(a); !data) return data;
    WriteTaskFile(a, verify);
    const int32_t busy = WaitNotBusy(a);
    if (busy < 0) return CommandResult::Lost(LostTo(a));
    // The verify's own outcome counts too: a sector that does not read back is not written.
    return Answer(a, busy);
}

void ResetDrive(AtaContext& a) {
    a.log->AddLogLine("Drive reset...", false, kLogStep);
    a.ProcessEvents();
    SoftReset(a);
    // The extra half second applies only when DevBit is nonzero.
    if (a.ch.DevBit != 0) a.clock->SleepMs(500);
    SelectDevice(a);
    // A reset that does not clear BSY in time is logged and abandoned; no error code is read.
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
    // The break state always returns to the same three values: no break requested, pause count 0,
    // and this LED colour.
    a.brk.BreakLedColor = 0x808080;
}

}  // namespace kvl
