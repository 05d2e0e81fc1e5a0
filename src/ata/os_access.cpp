/*
 * Carries drive commands through the SMART control interface. ApiDriveCommand packs an ApiCommand
 * into a command block, opens the drive, queries the version, sends the block and keeps the answer
 * in result_, from which CopyDataWords takes the data words. Two device bindings answer the same
 * control codes: one runs each request through an AtaPassThrough, the other drives the task-file
 * registers at a base port itself. Both share the version answer and the request check.
 * IdentifyAnswers probes whether a pass-through completes IDENTIFY DEVICE.
 */
#include "ata/os_access.h"

#include <cstring>

#include "ata/clock.h"
#include "ata/port_space.h"

namespace kvl {

// Bytes 0-1 hold the data size, low byte first (512 gives 00h, 02h); bytes 4-10 hold the IDE
// registers; byte 12 holds the drive number. Drive 1 ORs 10h, the device bit, into the drive/head
// byte.
CommandBlock BuildCommandBlock(const ApiCommand& c) {
    CommandBlock b{};
    b[0] = static_cast<uint8_t>(c.dataSize & 0xFF);
    b[1] = static_cast<uint8_t>(c.dataSize >> 8);
    b[4] = c.features;
    b[5] = c.sectorCount;
    b[6] = c.sectorNumber;
    b[7] = c.cylLow;
    b[8] = c.cylHigh;
    b[9] = static_cast<uint8_t>(c.driveHead | ((c.drive & 1) << 4));
    b[10] = c.command;
    b[12] = c.drive;
    return b;
}

// Reverses BuildCommandBlock, except that the drive/head byte is returned with the device bit
// already merged in.
ApiCommand ParseCommandBlock(const CommandBlock& b) {
    ApiCommand c;
    c.dataSize = static_cast<uint16_t>(b[0] | (b[1] << 8));
    c.features = b[4];
    c.sectorCount = b[5];
    c.sectorNumber = b[6];
    c.cylLow = b[7];
    c.cylHigh = b[8];
    c.driveHead = b[9];
    c.command = b[10];
    c.drive = b[12];
    return c;
}

bool OsDriveAccess::ApiDriveCommand(const ApiCommand& c) {
    // A refused or short answer must never leave the previous drive's data behind.
    result_.fill(0);
    if (!device_.Open(c.drive)) {
        log_.AddLogLine("Invalid HANDLE!", false, kLogError);
        log_.AddLogLine("Unable to open Drive #" + std::to_string(c.drive), false, kLogError);
        return false;
    }
    version_.fill(0);
    size_t returned = 0;
    // The version query comes before every command; if it fails, the drive is closed again and
    // nothing is sent.
    if (!device_.Control(smart_ioctl::kGetVersion, nullptr, 0, version_.data(), version_.size(), returned)) {
        log_.AddLogLine("DFP_GET_VERSION failed!", false, kLogError);
        device_.Close();
        return false;
    }
    command_ = BuildCommandBlock(c);
    // A nonzero data size selects the receive-data code, and a zero data size selects the
    // send-command code.
    const uint32_t code = c.dataSize != 0 ? smart_ioctl::kRcvDriveData : smart_ioctl::kSendDriveCommand;
    returned = 0;
    bool ok = device_.Control(code, command_.data(), command_.size(), result_.data(), result_.size(), returned);
    // The answer must cover the header plus the data. For an IDENTIFY with dataSize 512, anything
    // shorter than kResultHeader + 512 counts as a failure and clears result_.
    if (ok && returned < smart_ioctl::kResultHeader + c.dataSize) ok = false;
    if (!ok) {
        result_.fill(0);
        log_.AddLogLine("Invalid command!", false, kLogError);
    }
    device_.Close();
    return ok;
}

// Expects `words` to have room for 256 entries. Each word is assembled low byte first from the
// bytes that follow the header.
void OsDriveAccess::CopyDataWords(uint16_t* words) const {
    for (size_t i = 0; i < 256; ++i) {
        const size_t at = smart_ioctl::kResultHeader + 2 * i;
        words[i] = static_cast<uint16_t>(result_[at] | (result_[at + 1] << 8));
    }
}

// ---- through ATA PASS-THROUGH ----

AtaCommand ApiAtaCommand(const ApiCommand& c) {
    // The register bytes pass through unchanged; a request that carries data becomes a one-sector
    // incoming transfer.
    AtaCommand a = AtaCommand::Raw(c.features, c.sectorCount, c.sectorNumber, c.cylLow, c.cylHigh, c.driveHead, c.command);
    if (c.dataSize != 0) {
        a.direction = DataDirection::In;
        a.sectors = 1;
    }
    return a;
}

AtaProtocol ApiProtocol(const ApiCommand& c) { return c.dataSize != 0 ? AtaProtocol::PioIn : AtaProtocol::NonData; }

// Fills the IDEREGS order: error, count, LBA low, mid and high, device, status, and a reserved 0.
void IdeRegsFrom(const AtaReturnedRegisters& r, uint8_t regs[8]) {
    regs[0] = r.error;
    regs[1] = r.count;
    regs[2] = r.lbaLow;
    regs[3] = r.lbaMid;
    regs[4] = r.lbaHigh;
    regs[5] = r.device;
    regs[6] = r.status;
    regs[7] = 0;
}

namespace {

// What every binding answers alike: the driver's version block.
bool AnswerVersion(uint8_t* out, size_t outSize, size_t& returned) {
    // The whole output buffer is cleared, and only the first 24 bytes are reported as returned.
    if (outSize < 24) return false;
    std::memset(out, 0, outSize);
    out[0] = 1;     // version
    out[4] = 0x0F;  // capabilities: ATA, ATAPI, S.M.A.R.T.
    returned = 24;
    return true;
}

// A drive command request: its code and sizes checked, its command block read.
bool ReadDriveRequest(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, ApiCommand& c) {
    if (code != smart_ioctl::kSendDriveCommand && code != smart_ioctl::kRcvDriveData) return false;
    // The output must have room for the header plus a full sector, even for a command without
    // data.
    if (inSize < smart_ioctl::kCommandBlockSent || outSize < smart_ioctl::kResultHeader + 512) return false;
    CommandBlock block;
    std::memcpy(block.data(), in, block.size());
    c = ParseCommandBlock(block);
    return true;
}

}  // namespace

bool PassThroughControl(AtaPassThrough& pt, uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out,
                        size_t outSize, size_t& returned) {
    returned = 0;
    if (code == smart_ioctl::kGetVersion) return AnswerVersion(out, outSize, returned);
    ApiCommand c;
    if (!ReadDriveRequest(code, in, inSize, outSize, c)) return false;
    uint8_t* data = out + smart_ioctl::kResultHeader;
    const PassThroughAnswer a = pt.Run(ApiAtaCommand(c), ApiProtocol(c), data, c.dataSize);
    // The driver refuses what did not reach the drive and what the drive failed.
    if (a.transport != Transport::Reached || (a.status & 0x01)) return false;
    out[0] = static_cast<uint8_t>(c.dataSize & 0xFF);
    out[1] = static_cast<uint8_t>(c.dataSize >> 8);
    if (c.dataSize != 0) {
        // The returned length follows the bytes the pass-through actually moved, not the requested
        // dataSize.
        returned = smart_ioctl::kResultHeader + a.dataBytes;
    } else {
        // When the pass-through returns no registers, the eight register bytes keep whatever the
        // output buffer already held.
        if (a.registers) IdeRegsFrom(a.regs, data);
        returned = smart_ioctl::kResultHeader + 8;
    }
    return true;
}

bool IdentifyAnswers(AtaPassThrough& pt) {
    ApiCommand identify;
    identify.dataSize = 512;
    identify.sectorCount = 1;
    identify.sectorNumber = 1;
    identify.command = 0xEC;
    alignas(64) uint8_t data[512];
    const PassThroughAnswer a = pt.Run(ApiAtaCommand(identify), AtaProtocol::PioIn, data, sizeof data);
    // The probe succeeds only if the drive was reached, ERR is clear and exactly 512 bytes
    // arrived.
    return a.transport == Transport::Reached && !(a.status & 0x01) && a.dataBytes == sizeof data;
}

bool PassThroughDiskDevice::Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                                    size_t& returned) {
    returned = 0;
    if (!open_) return false;
    return PassThroughControl(pt_, code, in, inSize, out, outSize, returned);
}

// ---- PortDiskDevice ----

PortDiskDevice::PortDiskDevice(PortSpace& io, Clock& clock, uint16_t basePort, uint64_t timeoutTicks)
    : io_(io), clock_(clock), base_(basePort), timeout_(timeoutTicks) {
    // At 3000 MHz this gives 30,000,000,000 ticks.
    if (timeout_ == 0) timeout_ = static_cast<uint64_t>(clock.NominalMHz() * 10'000'000.0);  // 10 s
}

bool PortDiskDevice::Open(uint8_t drive) {
    // Only drives 0 and 1, the two devices on the channel, open.
    open_ = drive <= 1;
    return open_;
}

bool PortDiskDevice::WaitNotBusy() {
    const uint64_t deadline = clock_.ReadTsc() + timeout_;
    // Polls the Status register at base+7 until BSY (bit 7) clears, with no pause between reads.
    while (io_.In8(static_cast<uint16_t>(base_ + 7)) & 0x80) {
        if (clock_.ReadTsc() >= deadline) return false;
    }
    return true;
}

bool PortDiskDevice::Control(uint32_t code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                             size_t& returned) {
    returned = 0;
    if (!open_) return false;
    if (code == smart_ioctl::kGetVersion) return AnswerVersion(out, outSize, returned);
    ApiCommand c;
    if (!ReadDriveRequest(code, in, inSize, outSize, c)) return false;
    const auto reg = [this](int offset) { return static_cast<uint16_t>(base_ + offset); };

    if (!WaitNotBusy()) return false;
    // The drive/head byte is written before the other registers and again just before the command
    // byte.
    io_.Out8(reg(6), c.driveHead);
    io_.Out8(reg(1), c.features);
    io_.Out8(reg(2), c.sectorCount);
    io_.Out8(reg(3), c.sectorNumber);
    io_.Out8(reg(4), c.cylLow);
    io_.Out8(reg(5), c.cylHigh);
    io_.Out8(reg(6), c.driveHead);
    io_.Out8(reg(7), c.command);
    // Waiting 1 ms ensures that the first status poll comes well after the command was written.
    clock_.SleepMs(1);
    if (!WaitNotBusy()) return false;
    uint8_t status = io_.In8(reg(7));
    if (status & 0x01) return false;  // the drive aborted it: the driver refuses the request
    out[0] = static_cast<uint8_t>(c.dataSize & 0xFF);
    out[1] = static_cast<uint8_t>(c.dataSize >> 8);
    uint8_t* data = out + smart_ioctl::kResultHeader;
    if (code == smart_ioctl::kRcvDriveData) {
        // DRQ (bit 3) clear means that the drive offers no data, so the request is refused.
        if (!(status & 0x08)) return false;
        // Reads the 256 words from the data register and stores each one low byte first.
        for (int i = 0; i < 256; ++i) {
            const uint16_t w = io_.In16(reg(0));
            data[2 * i] = static_cast<uint8_t>(w & 0xFF);
            data[2 * i + 1] = static_cast<uint8_t>(w >> 8);
        }
        // After the transfer the status is checked again; a busy time-out or ERR refuses the
        // request, even though the data has already been copied.
        if (!WaitNotBusy() || (io_.In8(reg(7)) & 0x01)) return false;
        returned = smart_ioctl::kResultHeader + 512;
        return true;
    }
    // No data: the registers come back as IDEREGS.
    data[0] = io_.In8(reg(1));
    data[1] = io_.In8(reg(2));
    data[2] = io_.In8(reg(3));
    data[3] = io_.In8(reg(4));
    data[4] = io_.In8(reg(5));
    data[5] = io_.In8(reg(6));
    // Status is the value read after the post-command wait; it is not read again here.
    data[6] = status;
    returned = smart_ioctl::kResultHeader + 8;
    return true;
}

}  // namespace kvl
