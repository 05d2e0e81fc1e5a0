#pragma once
// A small drive for the scan's tests whose busy times are exact: every command is busy for a
// fixed time plus the extra time of its slow sectors, so class boundaries and time-outs can be
// hit to the tick. It answers the commands the scan sends (READ/WRITE/VERIFY 28/48-bit, WRITE
// LONG, IDENTIFY, RECALIBRATE, STANDBY IMMEDIATE), keeps unreadable and IDNF sectors, sectors
// that hang until a reset, and reallocates an unreadable sector that is rewritten.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "ata/port_space.h"
#include "ata/virtual_clock.h"

namespace kvl::test {

class TestDrive : public PortSpace {
public:
    TestDrive(VirtualClock& clock, int64_t sectors, bool lba48 = true);

    // Busy time of a command before its result (or first DRQ), in 0.1 ms.
    uint32_t baseBusy100us = 10;
    std::map<int64_t, uint32_t> slow100us;  // extra busy time when a command covers the sector
    std::set<int64_t> unc, idnf, hang;
    std::set<int64_t> stuck;  // unreadable sectors that a rewrite does not mend
    bool abortAll = false;    // every command ends with ABRT
    int reallocated = 0;
    int standbys = 0, recalibrates = 0, resets = 0;
    uint8_t adaptor = 1;
    bool echo = true;  // false: the task-file registers do not hold what is written
    std::vector<int64_t> written;    // sectors written (WRITE SECTORS), in order
    std::vector<int64_t> longWritten;
    struct Command {
        uint8_t opcode;
        int64_t lba;
        uint32_t count;
    };
    std::vector<Command> commands;

    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t v) override;
    void Out16(uint16_t port, uint16_t v) override;
    void Out32(uint16_t port, uint32_t v) override;

private:
    uint8_t Status();
    void Exec(uint8_t cmd);
    void Fail(uint8_t err);
    void NextSector();
    void SetLba(int64_t s);
    uint64_t Ticks100us(uint64_t n) const;
    void TakeWord();
    void GiveWord();

    VirtualClock& clock_;
    int64_t sectors_;
    bool lba48_;
    uint8_t feat_ = 0, count_ = 0, lbaLow_ = 0, lbaMid_ = 0, lbaHigh_ = 0, device_ = 0xE0;
    uint8_t hobCount_ = 0, hobLow_ = 0, hobMid_ = 0, hobHigh_ = 0;
    uint8_t error_ = 0, status_ = 0x50;
    uint64_t busyUntil_ = 0;
    bool hung_ = false;
    // Data phase.
    bool dataIn_ = false, dataOut_ = false;
    int words_ = 0, wordsPerSector_ = 256;
    int64_t curLba_ = 0;
    uint32_t left_ = 0;
    uint8_t opcode_ = 0;
    uint16_t identify_[256] = {};
};

}  // namespace kvl::test
