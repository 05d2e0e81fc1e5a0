/*
 * Simulates a Linux SCSI-to-ATA layer for tests. Execute records the request and can answer early
 * through the failWith, refuse16, refuse12 or refuseOpcode knobs. Otherwise it loads the task-file
 * registers from the CDB, waits on the alternate status port, and moves PIO data one DRQ block at
 * a time. It then reads the registers back and times the command on the virtual clock. The reply
 * is GOOD, or CHECK CONDITION with descriptor or fixed sense built from those registers.
 */
#include "support/sat_over_ports.h"

#include <algorithm>
#include <cstring>

namespace kvl::test {

namespace {
constexpr uint8_t kBsy = 0x80, kDrq = 0x08, kErr = 0x01;

// Builds a fixed-format (70h) sense with sense key 05h and the given additional sense code. It is
// used for the refusals, before any port is touched.
ScsiReply IllegalRequest(uint8_t asc) {
    ScsiReply r;
    r.status = 0x02;
    r.driverStatus = 0x08;
    const uint8_t sense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0x00};
    std::memcpy(r.sense, sense, sizeof sense);
    r.senseLength = sizeof sense;
    return r;
}
}  // namespace

uint8_t SatOverPorts::WaitNotBusy() {
    // The 30-second limit is measured on the virtual clock, which the port fakes advance on every
    // access, so a drive that stays busy still ends the loop.
    const uint64_t deadline = clock_.ReadTsc() + clock_.TicksFromMicros(30e6);
    uint8_t s = io_.In8(ctrl_);
    while ((s & kBsy) && clock_.ReadTsc() < deadline) s = io_.In8(ctrl_);
    return s;
}

ScsiReply SatOverPorts::Execute(const ScsiRequest& rq) {
    Seen s;
    std::memcpy(s.cdb.data(), rq.cdb, rq.cdbLength);
    s.cdbLength = rq.cdbLength;
    s.dataLength = rq.dataLength;
    s.direction = rq.direction;
    seen.push_back(s);
    // The request is recorded in `seen` before any knob can answer for it, so even a refused or
    // failed request is logged.
    if (failWith) return *failWith;
    const uint8_t* c = rq.cdb;
    const bool long16 = c[0] == 0x85;
    // The 16-byte form is chosen by opcode; every other CDB is treated as the 12-byte layout.
    if ((long16 && refuse16) || (!long16 && refuse12)) return IllegalRequest(0x20);
    if (c[long16 ? 14 : 9] == refuseOpcode) return IllegalRequest(0x24);

    // The protocol field sits in bits 1 to 4 of CDB byte 1.
    uint8_t protocol = (c[1] >> 1) & 0x0F;
    // The drive behind answers PIO only: the layer's DMA engine moves a DMA read or write as the
    // PIO command of the same sectors.
    uint8_t command = c[long16 ? 14 : 9];
    // For protocol 6, bit 3 of byte 2 gives the direction. The command becomes PIO data-in (4) or
    // data-out (5), and the four listed opcodes are mapped to their PIO twins.
    if (protocol == 6) {
        const bool in = (c[2] & 0x08) != 0;
        protocol = in ? 4 : 5;
        command = command == 0xC8 ? 0x20 : command == 0x25 ? 0x24 : command == 0xCA ? 0x30 : command == 0x35 ? 0x34 : command;
    }
    // Bit 0 of byte 1 marks a 48-bit command, and it counts only in the 16-byte form.
    const bool ext = long16 && (c[1] & 1);
    const bool ckCond = (c[2] & 0x20) != 0;
    // Offsets 0 to 7 from `base_` are the data, features/error, count, LBA low/mid/high, device
    // and command/status registers.
    auto reg = [this](int offset) { return static_cast<uint16_t>(base_ + offset); };
    const uint64_t t0 = clock_.ReadTsc();

    WaitNotBusy();
    if (long16) {
        // Each register holds two bytes in 48-bit mode, so the high-order bytes (odd CDB offsets)
        // must be written before the low-order ones. Writing in the other order would swap halves.
        if (ext) {
            io_.Out8(reg(1), c[3]);
            io_.Out8(reg(2), c[5]);
            io_.Out8(reg(3), c[7]);
            io_.Out8(reg(4), c[9]);
            io_.Out8(reg(5), c[11]);
        }
        io_.Out8(reg(1), c[4]);
        io_.Out8(reg(2), c[6]);
        io_.Out8(reg(3), c[8]);
        io_.Out8(reg(4), c[10]);
        io_.Out8(reg(5), c[12]);
        io_.Out8(reg(6), c[13]);
        io_.Out8(reg(7), command);
    } else {
        io_.Out8(reg(1), c[3]);
        io_.Out8(reg(2), c[4]);
        io_.Out8(reg(3), c[5]);
        io_.Out8(reg(4), c[6]);
        io_.Out8(reg(5), c[7]);
        io_.Out8(reg(6), c[8]);
        io_.Out8(reg(7), command);
    }

    size_t moved = 0;
    // Busy still set after the wait means a timeout. The reply then carries only host status 03h:
    // no sense data, no tick entry.
    uint8_t status = WaitNotBusy();
    if (status & kBsy) {  // the host gives up on the device
        ScsiReply r;
        r.hostStatus = 0x03;
        return r;
    }
    if (protocol == 4 || protocol == 5) {
        // One DRQ block a sector (the long commands' 520 bytes in one).
        const size_t block = rq.dataLength == 520 ? 520 : 512;
        // The loop stops early once the device drops DRQ or raises ERR. The bytes not moved are
        // reported as the residue.
        while (moved < rq.dataLength && (status & kDrq) && !(status & kErr)) {
            const size_t n = std::min(block, rq.dataLength - moved);
            auto* words = reinterpret_cast<uint16_t*>(rq.data + moved);
            if (protocol == 4) io_.InString16(reg(0), words, n / 2);
            else io_.OutString16(reg(0), words, n / 2);
            moved += n;
            status = WaitNotBusy();
        }
    }
    // The status register is read last, after the other task-file registers have been read.
    const uint8_t error = io_.In8(reg(1));
    uint8_t out[12] = {};
    out[1] = io_.In8(reg(2));
    out[2] = io_.In8(reg(3));
    out[3] = io_.In8(reg(4));
    out[4] = io_.In8(reg(5));
    out[5] = io_.In8(reg(6));
    status = io_.In8(reg(7));
    if (ext) {
        // Setting bit 7 of device control (the HOB bit) makes the register reads return the
        // high-order bytes. Clearing it afterwards leaves the port as it was.
        io_.Out8(ctrl_, 0x80);
        out[6] = io_.In8(reg(2));
        out[7] = io_.In8(reg(3));
        out[8] = io_.In8(reg(4));
        out[9] = io_.In8(reg(5));
        io_.Out8(ctrl_, 0x00);
    }
    // The tick count includes any extra ticks, so tests can make every command look slower.
    if (extraTicks) clock_.Advance(extraTicks);
    ticks.push_back(clock_.ReadTsc() - t0);

    ScsiReply r;
    r.residue = static_cast<int32_t>(rq.dataLength - moved);
    bool failed = (status & kErr) != 0;
    if (checkConditionPioInQuirk && ckCond && protocol == 4 && !failed) status = 0x58;
    const bool quirk = status == 0x58 && ckCond && protocol == 4;
    // GOOD is returned only without ERR and without CK_COND. CK_COND alone still returns CHECK
    // CONDITION, so the caller gets the registers back.
    if (!failed && !ckCond) return r;
    // With the quirk on, a successful PIO data-in under CK_COND ends with status 58h, and its
    // sense is built as if the command had failed.
    failed = failed || quirk;
    r.status = 0x02;
    r.driverStatus = 0x08;
    // The sense key depends on whether the command failed and, if so, on bit 6 of the error
    // register.
    const uint8_t key = !failed ? 0x01 : (error & 0x40) ? 0x03 : 0x0B;
    if (failed && fixedSenseErrors) {
        const uint8_t sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, error, status, out[5], out[1], 0, 0, 0, 0, 0, out[2]};
        std::memcpy(r.sense, sense, sizeof sense);
        r.senseLength = sizeof sense;
        return r;
    }
    // In descriptor format, each 48-bit register is given as a high/low pair, with the high bytes
    // read under HOB. Without ext those high bytes stay 0.
    const uint8_t sense[22] = {0x72, key, 0x00, static_cast<uint8_t>(failed ? 0x00 : 0x1D), 0, 0, 0, 14,
                               0x09, 0x0C, static_cast<uint8_t>(ext ? 1 : 0), error, out[6], out[1], out[7], out[2],
                               out[8], out[3], out[9], out[4], out[5], status};
    std::memcpy(r.sense, sense, sizeof sense);
    r.senseLength = sizeof sense;
    return r;
}

}  // namespace kvl::test
