#pragma once
// One ATA command as a value: the task-file registers by name, the 48-bit form's previous (HOB)
// bytes, the data direction and the number of sectors moved. The named constructors check what
// they are given once; a command they cannot encode carries its refusal and is never sent.
#include <cstdint>
#include <string>
#include <string_view>

#include "ata/ata_registers.h"

namespace kvl {

struct AtaChannel;

enum class DataDirection : uint8_t { None, In, Out };

// Why a command cannot be sent as asked.
enum class CommandRefusal : uint8_t {
    None,
    LbaBeyond28Bits,   // an address a 28-bit command cannot carry
    LbaBeyond48Bits,
    CountBeyond256,    // more sectors than a 28-bit count holds
    CountBeyond65536,
    NegativeLba,
};
std::string_view RefusalText(CommandRefusal r);
// The log line for an LBA command refused: "LBA 268435456 needs 48-bit addressing: not sent".
std::string RefusalLine(CommandRefusal r, int64_t lba, uint32_t count);

// The registers as written (`device` before the channel's device bit is put in).
struct AtaCommand : AtaRegisters {
    bool ext = false;  // the 48-bit form: the previous bytes are written first

    DataDirection direction = DataDirection::None;
    uint32_t sectors = 0;  // sectors the data phase moves (0 without one)
    CommandRefusal refusal = CommandRefusal::None;

    bool Valid() const { return refusal == CommandRefusal::None; }

    // Seven bytes as typed: the `ata` command line command and vendor sequences.
    static constexpr AtaCommand Raw(uint8_t features, uint8_t count, uint8_t lbaLow, uint8_t lbaMid, uint8_t lbaHigh,
                                    uint8_t device, uint8_t command) {
        AtaCommand c;
        c.features = features;
        c.count = count;
        c.lbaLow = lbaLow;
        c.lbaMid = lbaMid;
        c.lbaHigh = lbaHigh;
        c.device = device;
        c.command = command;
        return c;
    }
    // A command with no parameters (CHECK POWER MODE, STANDBY IMMEDIATE, RECALIBRATE, ...).
    static constexpr AtaCommand NoData(uint8_t command, uint8_t device = 0xA0) {
        return Raw(0, 0, 0, 0, 0, device, command);
    }
    // IDENTIFY DEVICE (ECh), with the count and sector number the passport read writes.
    static constexpr AtaCommand Identify(uint8_t count = 0, uint8_t lbaLow = 0, uint8_t device = 0xA0) {
        AtaCommand c = Raw(0, count, lbaLow, 0, 0, device, 0xEC);
        c.direction = DataDirection::In;
        c.sectors = 1;
        return c;
    }
    // SET FEATURES (EFh): `subcommand` in Features, its parameter in Count.
    static constexpr AtaCommand SetFeatures(uint8_t subcommand, uint8_t count = 0, uint8_t device = 0xA0) {
        return Raw(subcommand, count, 0, 0, 0, device, 0xEF);
    }
    // S.M.A.R.T. (B0h): `subcommand` in Features, the 4Fh/C2h key in LBA Mid/High.
    static constexpr AtaCommand Smart(uint8_t subcommand, uint8_t count = 0, uint8_t lbaLow = 0,
                                      uint8_t device = 0xA0) {
        AtaCommand c = Raw(subcommand, count, lbaLow, 0x4F, 0xC2, device, 0xB0);
        if (subcommand == kSmartReadData || subcommand == kSmartReadThresholds || subcommand == kSmartReadLog) {
            c.direction = DataDirection::In;
            c.sectors = subcommand == kSmartReadLog ? (count == 0 ? 256u : count) : 1u;
        } else if (subcommand == kSmartWriteLog) {
            c.direction = DataDirection::Out;
            c.sectors = count == 0 ? 256u : count;
        }
        return c;
    }
    static constexpr uint8_t kSmartReadData = 0xD0, kSmartReadThresholds = 0xD1, kSmartReadLog = 0xD5,
                             kSmartWriteLog = 0xD6;
    // The security feature set (F1h..F6h); SET PASSWORD, UNLOCK, ERASE UNIT and DISABLE PASSWORD
    // send one sector of data.
    static constexpr AtaCommand Security(uint8_t command, uint8_t device = 0xA0) {
        AtaCommand c = NoData(command, device);
        if (command == 0xF1 || command == 0xF2 || command == 0xF4 || command == 0xF6) {
            c.direction = DataDirection::Out;
            c.sectors = 1;
        }
        return c;
    }

    // An LBA command in the 28-bit form: the address's top nibble goes in Device with LBA mode
    // set. `count` 256 goes as 0, as the standard says.
    static AtaCommand Lba28(uint8_t command, uint32_t count, int64_t lba);
    // The 48-bit form: every register twice, previous byte first. `count` 65536 goes as 0.
    static AtaCommand Lba48(uint8_t command, uint32_t count, int64_t lba);
    // An LBA command as the channel sends it: with 48-bit addressing on, the opcode's 48-bit
    // counterpart (Map48BitOpcode); off, the 28-bit form. An address the form cannot carry is
    // refused, never cut to its low bits: that would name another sector.
    static AtaCommand Lba(const AtaChannel& ch, uint8_t command, uint32_t count, int64_t lba);
};

// The 48-bit opcode for a 28-bit one the scan and the passport send; NOP (00h) for the others.
uint8_t Map48BitOpcode(uint8_t command);

}  // namespace kvl
