#pragma once
// A fake SG_IO transport: a SCSI-to-ATA translating layer in front of a drive on ports (the
// virtual machine's). It carries out each ATA PASS-THROUGH command on the task file and answers
// as libata does: GOOD, or CHECK CONDITION with the registers in descriptor sense (or in the fixed
// format as kernel 6.1 lays it out). Knobs make it refuse the 16-byte block, fail the request,
// or take extra time; it records what it was sent and how long each command took.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ata/clock.h"
#include "ata/port_space.h"
#include "ata/scsi_transport.h"
#include "ata/virtual_clock.h"

namespace kvl::test {

class SatOverPorts : public ScsiTransport {
public:
    SatOverPorts(PortSpace& io, VirtualClock& clock, uint16_t base = 0x170, uint16_t ctrl = 0x376)
        : io_(io), clock_(clock), base_(base), ctrl_(ctrl) {}

    ScsiReply Execute(const ScsiRequest& rq) override;

    bool refuse16 = false;         // ILLEGAL REQUEST, invalid opcode, for ATA PASS-THROUGH(16)
    bool refuse12 = false;         // ... and for the 12-byte block
    int refuseOpcode = -1;         // ILLEGAL REQUEST, invalid field, for this ATA command
    bool fixedSenseErrors = false; // errors in fixed sense at the offsets of kernel 6.1
    bool checkConditionPioInQuirk = false;  // CK_COND on data-in ends with status 58h, ABORTED
    uint64_t extraTicks = 0;       // added to every command
    std::optional<ScsiReply> failWith;  // answered instead of carrying out the command

    struct Seen {
        std::array<uint8_t, 16> cdb{};
        uint8_t cdbLength = 0;
        size_t dataLength = 0;
        ScsiDirection direction = ScsiDirection::None;
    };
    std::vector<Seen> seen;
    std::vector<uint64_t> ticks;  // the clock ticks each carried-out command took

private:
    uint8_t WaitNotBusy();

    PortSpace& io_;
    VirtualClock& clock_;
    uint16_t base_, ctrl_;
};

}  // namespace kvl::test
