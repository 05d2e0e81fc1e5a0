/*
 * Turns AtaCommand values into SCSI ATA PASS-THROUGH requests and reads back what the drive did.
 * ShapeOf gives the protocol and data phase an opcode needs. Send packs the registers into a 16-
 * or 12-byte block, hands it to the ScsiTransport, and has InterpretAnswer read the reply, with
 * DecodeSense pulling the drive's registers out of the sense data. Run keeps two flags across
 * calls. short_ switches to the 12-byte block for good once a device refuses the 16-byte one.
 * answered_ records that some command has reached the drive, which decides how a refused command
 * is reported.
 */
#include "ata/ata_pass_through.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvl {

namespace {

using P = AtaProtocol;
using D = DataDirection;

// Shape moves as many sectors as Count says; One moves exactly one sector whatever Count holds.
constexpr AtaCommandShape Shape(P p, D d, bool ext, uint16_t bytes = 512) { return {p, d, ext, bytes, false}; }
constexpr AtaCommandShape One(P p, D d) { return {p, d, false, 512, true}; }

// Two upper-case hex digits of the low byte plus "h": 1ABh gives "ABh", which fits the 8-byte
// buffer with its terminator.
std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", v & 0xFFu);
    return text;
}

}  // namespace

AtaCommandShape ShapeOf(uint8_t command, uint8_t features) {
    switch (command) {
        // PIO data-in.
        case 0x20: case 0x21: case 0xC4: return Shape(P::PioIn, D::In, false);
        case 0xEC: case 0xA1: case 0xE4: return One(P::PioIn, D::In);
        case 0x22: case 0x23: return Shape(P::PioIn, D::In, false, 520);  // READ LONG: the sector and its check bytes
        case 0x24: case 0x29: case 0x2F: return Shape(P::PioIn, D::In, true);
        // PIO data-out.
        case 0x30: case 0x31: case 0xC5: case 0x92: return Shape(P::PioOut, D::Out, false);
        case 0xE8: case 0xF1: case 0xF2: case 0xF4: case 0xF6: return One(P::PioOut, D::Out);
        case 0x32: case 0x33: return Shape(P::PioOut, D::Out, false, 520);  // WRITE LONG
        case 0x34: case 0x39: case 0x3F: case 0xCE: return Shape(P::PioOut, D::Out, true);
        // DMA.
        case 0xC8: case 0xC9: return Shape(P::Dma, D::In, false);
        case 0x25: case 0x47: return Shape(P::Dma, D::In, true);
        case 0xCA: case 0xCB: return Shape(P::Dma, D::Out, false);
        case 0x35: case 0x3D: case 0x57: return Shape(P::Dma, D::Out, true);
        // Non-data commands with the 48-bit registers.
        case 0x27: case 0x37: case 0x42: case 0x45: case 0xEA: return Shape(P::NonData, D::None, true);
        // READ DATA and READ THRESHOLDS move one sector; READ LOG and WRITE LOG move as many as
        // Count says.
        case 0xB0:  // S.M.A.R.T.: READ DATA, READ THRESHOLDS, READ LOG in; WRITE LOG out
            if (features == 0xD0 || features == 0xD1) return One(P::PioIn, D::In);
            if (features == 0xD5) return Shape(P::PioIn, D::In, false);
            if (features == 0xD6) return Shape(P::PioOut, D::Out, false);
            return Shape(P::NonData, D::None, false);
        case 0xF9:  // SET MAX: SET PASSWORD and UNLOCK send a sector
            if (features == 0x01 || features == 0x03) return One(P::PioOut, D::Out);
            return Shape(P::NonData, D::None, false);
        // Any opcode not listed goes as non-data, without the 48-bit registers.
        default: return Shape(P::NonData, D::None, false);
    }
}

namespace {
// BYTE 2: CK_COND, T_DIR (from the device), BYT_BLOK (length in blocks), T_LENGTH 2 (in Count).
uint8_t TransferFlags(AtaProtocol protocol, bool checkCondition, bool fromDevice) {
    // CK_COND is 20h. A data protocol adds T_DIR 08h (only when the data comes from the device),
    // BYT_BLOK 04h and T_LENGTH 02h. So PIO data-in gives 0Eh, PIO data-out 06h, and non-data with
    // CK_COND 20h.
    uint8_t b = checkCondition ? 0x20 : 0x00;
    if (protocol != AtaProtocol::NonData) b |= static_cast<uint8_t>((fromDevice ? 0x08 : 0x00) | 0x04 | 0x02);
    return b;
}

// DMA takes its direction from the command's own `direction` field, not from the protocol; PIO
// data-out and non-data always count as toward the device.
bool FromDevice(const AtaCommand& c, AtaProtocol protocol) {
    if (protocol == AtaProtocol::PioIn) return true;
    if (protocol == AtaProtocol::Dma) return c.direction == DataDirection::In;
    return false;
}
}  // namespace

std::array<uint8_t, 16> AtaPassThrough16(const AtaCommand& c, AtaProtocol protocol, bool checkCondition) {
    std::array<uint8_t, 16> cdb{};
    cdb[0] = 0x85;
    // PROTOCOL sits in bits 1-4 and EXTEND in bit 0, so 48-bit PIO data-in gives (4 << 1) | 1 =
    // 09h.
    cdb[1] = static_cast<uint8_t>((static_cast<uint8_t>(protocol) << 1) | (c.ext ? 1 : 0));
    cdb[2] = TransferFlags(protocol, checkCondition, FromDevice(c, protocol));
    // Odd bytes 3-11 hold the previous bytes and even bytes 4-12 the current ones; without `ext`
    // the previous bytes stay zero.
    if (c.ext) {
        cdb[3] = c.prevFeatures;
        cdb[5] = c.prevCount;
        cdb[7] = c.prevLbaLow;
        cdb[9] = c.prevLbaMid;
        cdb[11] = c.prevLbaHigh;
    }
    cdb[4] = c.features;
    cdb[6] = c.count;
    cdb[8] = c.lbaLow;
    cdb[10] = c.lbaMid;
    cdb[12] = c.lbaHigh;
    cdb[13] = c.device;
    cdb[14] = c.command;
    return cdb;
}

// There is no EXTEND bit and there are no previous bytes here, which is why Run refuses a 48-bit
// command once short_ is set.
std::array<uint8_t, 12> AtaPassThrough12(const AtaCommand& c, AtaProtocol protocol, bool checkCondition) {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = 0xA1;
    cdb[1] = static_cast<uint8_t>(static_cast<uint8_t>(protocol) << 1);
    cdb[2] = TransferFlags(protocol, checkCondition, FromDevice(c, protocol));
    cdb[3] = c.features;
    cdb[4] = c.count;
    cdb[5] = c.lbaLow;
    cdb[6] = c.lbaMid;
    cdb[7] = c.lbaHigh;
    cdb[8] = c.device;
    cdb[9] = c.command;
    return cdb;
}

DecodedSense DecodeSense(const uint8_t* s, size_t length) {
    DecodedSense d;
    if (length < 2) return d;
    // Masking with 7Fh drops the VALID bit, so 72h and F2h read alike.
    const uint8_t code = s[0] & 0x7F;
    AtaReturnedRegisters& r = d.regs;
    if (code == 0x72 || code == 0x73) {
        if (length < 4) return d;
        d.key = s[1] & 0x0F;
        d.asc = s[2];
        d.ascq = s[3];
        // Byte 7 is the additional length, and descriptors start at byte 8; the walk stops at
        // whichever comes first, that length or the bytes actually returned.
        const size_t total = length < 8 ? length : std::min(length, size_t{8} + s[7]);
        // Each descriptor is a type byte, a length byte and that many bytes more. With a 12-byte
        // ATA descriptor at byte 8, the next one would start at 8 + 2 + 12 = 22.
        for (size_t at = 8; at + 2 <= total; at += 2 + size_t{s[at + 1]}) {
            const uint8_t* x = s + at;
            // The ATA Status Return descriptor needs 14 bytes. Other types, and an 09h descriptor
            // cut short, are stepped over.
            if (x[0] != 0x09 || at + 14 > total) continue;
            r.ext = (x[2] & 0x01) != 0;
            r.error = x[3];
            r.prevCount = x[4];
            r.count = x[5];
            r.prevLbaLow = x[6];
            r.lbaLow = x[7];
            r.prevLbaMid = x[8];
            r.lbaMid = x[9];
            r.prevLbaHigh = x[10];
            r.lbaHigh = x[11];
            r.device = x[12];
            r.status = x[13];
            d.registers = true;
            break;
        }
        return d;
    }
    if (code != 0x70 && code != 0x71) return d;
    if (length < 3) return d;
    d.key = s[2] & 0x0F;
    // ASC and ASCQ are at bytes 12 and 13, so they need at least 14 bytes.
    if (length > 13) {
        d.asc = s[12];
        d.ascq = s[13];
    }
    // Reads zero past the end, for the LBA bytes that short sense data leaves out.
    auto at = [&](size_t i) -> uint8_t { return i < length ? s[i] : 0; };
    // A non-zero Status at byte 4 picks the standard layout; failing that, a non-zero byte 9 picks
    // the other one. With both zero, no registers are reported.
    if (length >= 12 && s[4] != 0) {
        // INFORMATION: Error, Status, Device, Count; COMMAND-SPECIFIC INFORMATION: flags, LBA.
        r.error = s[3];
        r.status = s[4];
        r.device = s[5];
        r.count = s[6];
        r.lbaLow = s[9];
        r.lbaMid = s[10];
        r.lbaHigh = s[11];
        d.registers = true;
    } else if (length >= 12 && s[9] != 0) {
        // Error, Status, Device, Count at bytes 8-11, the LBA at 17-19 (often cut off).
        r.error = s[8];
        r.status = s[9];
        r.device = s[10];
        r.count = s[11];
        r.lbaLow = at(17);
        r.lbaMid = at(18);
        r.lbaHigh = at(19);
        d.registers = true;
    }
    return d;
}

namespace {

Transport TransportOfErrno(int e) {
    switch (e) {
        case ENOENT: case ENXIO: case ENODEV: return Transport::NoDevice;
        case EACCES: case EPERM: return Transport::NoGrant;
        case ETIMEDOUT: return Transport::TimedOut;
        default: return Transport::OsError;
    }
}

PassThroughAnswer Failed(Transport t, std::string why) {
    PassThroughAnswer a;
    a.transport = t;
    a.failure = std::move(why);
    return a;
}

std::string SenseText(const DecodedSense& s) {
    return "sense key " + Hex(s.key) + ", ASC/ASCQ " + Hex(s.asc) + "/" + Hex(s.ascq);
}

}  // namespace

// Checks run in this order: OS error, time-out, then host and driver failures, each meaning the
// drive was never reached. Registers found in the sense data come next and outrank the SCSI
// status. GOOD without registers leaves Status 50h and Error 0. Only CHECK CONDITION is then
// mapped from the sense key.
PassThroughAnswer InterpretAnswer(const ScsiReply& reply, AtaProtocol protocol, size_t dataLength) {
    if (reply.osError != 0) {
        const int e = reply.osError;
        // ENOTTY or EINVAL from SG_IO means the device node takes no SCSI commands at all.
        if (e == ENOTTY || e == EINVAL) {
            return Failed(Transport::OsError, "the device takes no SCSI commands (SG_IO: " + std::string(std::strerror(e)) + ")");
        }
        return Failed(TransportOfErrno(e), "SG_IO failed: " + std::string(std::strerror(e)));
    }
    // Only the low four bits of driverStatus hold the driver code; the same masking is used below.
    if (reply.hostStatus == scsi::kHostTimeOut || (reply.driverStatus & 0x0F) == scsi::kDriverTimeOut) {
        return Failed(Transport::TimedOut, "the device did not answer in time");
    }
    if (reply.hostStatus != 0) return Failed(Transport::OsError, "the host adapter failed the request (host status " + Hex(reply.hostStatus) + ")");
    const unsigned driver = reply.driverStatus & 0x0F;
    if (driver != 0 && driver != scsi::kDriverSense) {
        return Failed(Transport::OsError, "the driver failed the request (driver status " + Hex(reply.driverStatus) + ")");
    }
    const DecodedSense sense = DecodeSense(reply.sense, reply.senseLength);
    PassThroughAnswer a;
    // A negative residue counts as none: 512 bytes asked with residue 12 gives 500, and a residue
    // above the length gives 0.
    const size_t residue = reply.residue > 0 ? static_cast<size_t>(reply.residue) : 0;
    a.dataBytes = dataLength > residue ? dataLength - residue : 0;
    if (sense.registers) {
        a.registers = true;
        a.regs = sense.regs;
        a.status = sense.regs.status;
        // Error counts only when the ERR bit (01h) of Status is set.
        a.error = (sense.regs.status & 0x01) ? sense.regs.error : 0;
        // A data-in command that asked for its registers may end with the Status of its last data
        // block (DRQ still set) reported as an abort; its data arrived whole.
        if (protocol == AtaProtocol::PioIn && sense.regs.status == 0x58 && sense.regs.error == 0) {
            // 58h is DRDY|DSC|DRQ; dropping DRQ leaves 50h, a clean ending.
            a.status = 0x50;
            a.regs.status = 0x50;
        }
        return a;
    }
    if (reply.status == scsi::kGood) return a;
    if (reply.status != scsi::kCheckCondition) {
        return Failed(Transport::OsError, "the device answered SCSI status " + Hex(reply.status));
    }
    if (reply.senseLength == 0) return Failed(Transport::OsError, "the request failed without sense data");
    constexpr uint8_t kMediumError = 0x03, kIllegalRequest = 0x05, kAbortedCommand = 0x0B;
    // ASC 20h means the device does not know the command block itself; cdbRefused lets Run retry
    // with the 12-byte block.
    if (sense.key == kIllegalRequest && sense.asc == 0x20) {
        PassThroughAnswer r = Failed(Transport::OsError, "the device does not do ATA pass-through (" + SenseText(sense) + ")");
        r.cdbRefused = true;
        return r;
    }
    // A translating layer that keeps the registers to itself still says what happened.
    a.status = 0x51;
    a.commandRefused = sense.key == kIllegalRequest && sense.asc == 0x24;
    if (a.commandRefused) {
        a.error = 0x04;
        a.failure = "the device does not do ATA pass-through (" + SenseText(sense) + ")";
    } else if (sense.key == kMediumError) a.error = 0x40;
    else if (sense.key == kIllegalRequest && sense.asc == 0x21) a.error = 0x10;
    else if (sense.key == kAbortedCommand) a.error = 0x04;
    else return Failed(Transport::OsError, "the device refused the request (" + SenseText(sense) + ")");
    // None of the data phase is counted when the drive reports an error this way.
    a.dataBytes = 0;
    return a;
}

PassThroughAnswer AtaPassThrough::Run(const AtaCommand& c, AtaProtocol protocol, uint8_t* data, size_t dataLength) {
    // Refused before sending, since the 12-byte block would drop the high address bytes.
    if (short_ && c.ext) {
        return Failed(Transport::OsError, "the device takes only the 12-byte ATA PASS-THROUGH, which cannot carry a 48-bit command");
    }
    PassThroughAnswer a = Send(c, protocol, data, dataLength);
    // Only the first refusal of the 16-byte block switches modes. A 48-bit command is not resent;
    // it returns the refusal, with its failure text.
    if (a.cdbRefused && !short_) {
        short_ = true;
        if (!c.ext) a = Send(c, protocol, data, dataLength);
    }
    // Before any command has reached the drive, a refused command means the device has no
    // pass-through. After that, it comes back as the drive's abort (Status 51h, Error 04h).
    if (a.commandRefused && !answered_) return Failed(Transport::OsError, a.failure);
    // Any answer that reached the drive and was not refused sets this, including a plain GOOD
    // reply.
    if (a.transport == Transport::Reached && !a.commandRefused) answered_ = true;
    return a;
}

PassThroughAnswer AtaPassThrough::Send(const AtaCommand& c, AtaProtocol protocol, uint8_t* data, size_t dataLength) {
    // Only non-data commands ask for their registers after success; data commands get them only
    // through sense data on an error.
    const bool checkCondition = protocol == AtaProtocol::NonData;
    std::array<uint8_t, 16> cdb{};
    uint8_t length = 16;
    if (short_) {
        const auto s = AtaPassThrough12(c, protocol, checkCondition);
        // The 12-byte block fills the front of the 16-byte array, and cdbLength tells the
        // transport how much of it to send.
        std::memcpy(cdb.data(), s.data(), s.size());
        length = 12;
    } else {
        cdb = AtaPassThrough16(c, protocol, checkCondition);
    }
    ScsiRequest rq;
    rq.cdb = cdb.data();
    rq.cdbLength = length;
    // No data buffer is passed when there is no data phase, and the direction is then None
    // whatever the protocol.
    rq.data = dataLength != 0 ? data : nullptr;
    rq.dataLength = dataLength;
    rq.direction = dataLength == 0 ? ScsiDirection::None
                   : FromDevice(c, protocol) ? ScsiDirection::FromDevice
                                             : ScsiDirection::ToDevice;
    rq.timeoutMs = timeoutMs_;
    return InterpretAnswer(transport_.Execute(rq), protocol, dataLength);
}

}  // namespace kvl
