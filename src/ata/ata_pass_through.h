#pragma once
// An ATA command as a SCSI ATA PASS-THROUGH request: the protocol each opcode needs, the 16- and
// 12-byte command blocks, the registers the device returns in the sense data (descriptor 72h and
// fixed 70h formats), and what the answer means — the drive's own result, or a transport failure
// that never reached it. The one implementation for the pass-through channel and the
// operating-system access path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ata/ata_command.h"
#include "ata/command_result.h"
#include "ata/scsi_transport.h"

namespace kvl {

// The PROTOCOL field's values.
enum class AtaProtocol : uint8_t { NonData = 3, PioIn = 4, PioOut = 5, Dma = 6 };

// How an opcode travels: its protocol, direction, whether it takes the 48-bit registers, and the
// bytes of one sector of its data phase.
struct AtaCommandShape {
    AtaProtocol protocol = AtaProtocol::NonData;
    DataDirection direction = DataDirection::None;
    bool ext = false;
    uint16_t sectorBytes = 512;
    bool oneSector = false;  // moves one sector whatever Count says (IDENTIFY, a password)
};
// From the opcode (and Features, for the S.M.A.R.T. and SET MAX subcommands).
AtaCommandShape ShapeOf(uint8_t command, uint8_t features);

// Command blocks. `checkCondition` asks the device to return its registers after success.
// The 12-byte form has no 48-bit registers.
std::array<uint8_t, 16> AtaPassThrough16(const AtaCommand& c, AtaProtocol protocol, bool checkCondition);
std::array<uint8_t, 12> AtaPassThrough12(const AtaCommand& c, AtaProtocol protocol, bool checkCondition);

// The registers a device returned; the previous (high-order) bytes are set only with `ext`.
struct AtaReturnedRegisters {
    uint8_t error = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0, status = 0;
    bool ext = false;
    uint8_t prevCount = 0, prevLbaLow = 0, prevLbaMid = 0, prevLbaHigh = 0;
};

struct DecodedSense {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool registers = false;  // the device's ATA registers were found
    AtaReturnedRegisters regs;
};
// Descriptor format (72h/73h) with an ATA Status Return descriptor (09h), or fixed format
// (70h/71h) with the registers in the INFORMATION and COMMAND-SPECIFIC INFORMATION fields. Some
// kernels put Error/Status/Device/Count at bytes 8-11 of the fixed format and the LBA after them;
// that layout is recognised by a zero Status where the standard puts it.
DecodedSense DecodeSense(const uint8_t* sense, size_t length);

// What an ATA PASS-THROUGH answer means.
struct PassThroughAnswer {
    Transport transport = Transport::Reached;
    bool registers = false;  // `regs` holds the device's registers
    AtaReturnedRegisters regs;
    uint8_t status = 0x50, error = 0;  // the drive's ending Status and Error
    size_t dataBytes = 0;              // bytes of the data phase that arrived
    bool cdbRefused = false;           // the device does not know this command block
    bool commandRefused = false;       // the translating layer would not pass this command on
    std::string failure;               // why the drive was not reached
};
PassThroughAnswer InterpretAnswer(const ScsiReply& reply, AtaProtocol protocol, size_t dataLength);

// Sends ATA commands through a transport: the 16-byte block, and the 12-byte one from the first
// time a device refuses the 16-byte block (a 48-bit command then cannot be sent). A command the
// translating layer will not pass on (Linux refuses SET FEATURES transfer mode) is the drive's
// abort once commands have reached the drive, and a device without pass-through before that.
class AtaPassThrough {
public:
    explicit AtaPassThrough(ScsiTransport& transport, uint32_t timeoutMs = 15000)
        : transport_(transport), timeoutMs_(timeoutMs) {}

    // `data` holds `dataLength` bytes for the data phase (none for a non-data command).
    PassThroughAnswer Run(const AtaCommand& c, AtaProtocol protocol, uint8_t* data, size_t dataLength);
    bool UsesShortBlock() const { return short_; }
    void SetTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }

private:
    PassThroughAnswer Send(const AtaCommand& c, AtaProtocol protocol, uint8_t* data, size_t dataLength);

    ScsiTransport& transport_;
    uint32_t timeoutMs_;
    bool short_ = false;
    bool answered_ = false;  // a command has reached the drive
};

}  // namespace kvl
