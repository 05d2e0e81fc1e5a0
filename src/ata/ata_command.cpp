/*
 * Builds AtaCommand values for LBA commands and turns their refusals into text. Lba chooses the
 * 28- or 48-bit builder from the channel's Lba48 flag; for 48-bit it first passes the opcode
 * through Map48BitOpcode. Each builder packs the address and count bytes, lets SetData set the
 * direction and sector count from the opcode, and then records the first refusal that applies.
 */
#include "ata/ata_command.h"

#include "ata/ata_channel.h"

namespace kvl {

namespace {
// The byte at bit offset `shift`: Byte(0x12345678, 8) is 0x56.
constexpr uint8_t Byte(uint64_t v, int shift) { return static_cast<uint8_t>((v >> shift) & 0xFF); }
// Exclusive limits: the last 28-bit address is 268435455, so LBA 268435456 is refused.
constexpr uint64_t kLba28Span = uint64_t{1} << 28;
constexpr uint64_t kLba48Span = uint64_t{1} << 48;

// The data phase of the LBA commands this program sends.
DataDirection DirectionOf(uint8_t command) {
    // Any other opcode, including the NOP from Map48BitOpcode, has no data phase, so SetData gives
    // it zero sectors.
    switch (command) {
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x29: return DataDirection::In;
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x39: return DataDirection::Out;
        default: return DataDirection::None;
    }
}

void SetData(AtaCommand& c, uint32_t count) {
    c.direction = DirectionOf(c.command);
    c.sectors = c.direction == DataDirection::None ? 0 : count;
}
}  // namespace

std::string_view RefusalText(CommandRefusal r) {
    switch (r) {
        case CommandRefusal::None: return "";
        case CommandRefusal::LbaBeyond28Bits: return "the LBA needs 48-bit addressing";
        case CommandRefusal::LbaBeyond48Bits: return "the LBA is beyond 48 bits";
        case CommandRefusal::CountBeyond256: return "a 28-bit command moves at most 256 sectors";
        case CommandRefusal::CountBeyond65536: return "a 48-bit command moves at most 65536 sectors";
        case CommandRefusal::NegativeLba: return "the LBA is negative";
    }
    return "";
}

AtaCommand AtaCommand::Lba28(uint8_t command, uint32_t count, int64_t lba) {
    // A negative lba turns into a huge unsigned value, so the NegativeLba test must come before
    // the span test, or it would be reported as beyond the span.
    const auto v = static_cast<uint64_t>(lba);
    // Bits 24-27 go in the low nibble of Device, next to the LBA-mode bits: LBA 0x0ABCDEF1 gives
    // LBA Low F1h, Mid DEh, High BCh and Device EAh.
    AtaCommand c = Raw(0x00, Byte(count, 0), Byte(v, 0), Byte(v, 8), Byte(v, 16),
                       static_cast<uint8_t>(0xE0 | ((v >> 24) & 0x0F)), command);
    // Counts 0 and 256 both go into Count as 0 and both move 256 sectors; a larger count would
    // wrap in the byte.
    SetData(c, count == 0 ? 256 : count);
    if (lba < 0) c.refusal = CommandRefusal::NegativeLba;
    else if (v >= kLba28Span) c.refusal = CommandRefusal::LbaBeyond28Bits;
    else if (count > 256) c.refusal = CommandRefusal::CountBeyond256;
    return c;
}

AtaCommand AtaCommand::Lba48(uint8_t command, uint32_t count, int64_t lba) {
    const auto v = static_cast<uint64_t>(lba);
    // The current bytes hold address bits 0-23 and the count's low byte; the previous bytes hold
    // bits 24-47 and the count's high byte. Count 300 (12Ch) gives previous Count 01h and Count
    // 2Ch.
    AtaCommand c = Raw(0x00, Byte(count, 0), Byte(v, 0), Byte(v, 8), Byte(v, 16), 0xE0, command);
    c.ext = true;
    c.prevCount = Byte(count, 8);
    c.prevLbaLow = Byte(v, 24);
    c.prevLbaMid = Byte(v, 32);
    c.prevLbaHigh = Byte(v, 40);
    SetData(c, count == 0 ? 65536 : count);
    if (lba < 0) c.refusal = CommandRefusal::NegativeLba;
    else if (v >= kLba48Span) c.refusal = CommandRefusal::LbaBeyond48Bits;
    else if (count > 65536) c.refusal = CommandRefusal::CountBeyond65536;
    return c;
}

AtaCommand AtaCommand::Lba(const AtaChannel& ch, uint8_t command, uint32_t count, int64_t lba) {
    if (ch.Lba48) return Lba48(Map48BitOpcode(command), count, lba);
    return Lba28(command, count, lba);
}

// A count refusal also names the count, as in "300 sectors at LBA 5: a 28-bit command moves at
// most 256 sectors, not sent".
std::string RefusalLine(CommandRefusal r, int64_t lba, uint32_t count) {
    const std::string at = "LBA " + std::to_string(lba);
    switch (r) {
        case CommandRefusal::None: return "";
        case CommandRefusal::LbaBeyond28Bits: return at + " needs 48-bit addressing: not sent";
        case CommandRefusal::LbaBeyond48Bits: return at + " is beyond 48-bit addressing: not sent";
        case CommandRefusal::NegativeLba: return at + " is negative: not sent";
        case CommandRefusal::CountBeyond256:
        case CommandRefusal::CountBeyond65536:
            return std::to_string(count) + " sectors at " + at + ": " + std::string(RefusalText(r)) + ", not sent";
    }
    return "";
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

}  // namespace kvl
