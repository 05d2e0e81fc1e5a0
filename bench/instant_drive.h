#pragma once
// A drive for the scan benchmarks: it answers IDENTIFY and ends every other command at once
// (or after a fixed busy time), never failing. What a scan costs on it is the program's own cost.
#include <cstdint>

#include "ata/clock.h"
#include "ata/port_space.h"

namespace kvl::bench {

class InstantDrive : public PortSpace {
public:
    explicit InstantDrive(int64_t sectors) : sectors_(sectors) {}
    // Busy for `ticks` of `clock` after every command but IDENTIFY.
    InstantDrive(int64_t sectors, Clock& clock, uint64_t ticks) : sectors_(sectors), clock_(&clock), busyTicks_(ticks) {}
    uint8_t In8(uint16_t port) override {
        switch (port) {
            case 0x177: case 0x376:
                if (clock_ && clock_->ReadTsc() < busyUntil_) return 0x80;
                return status_;
            case 0x172: return count_;
            case 0x173: return low_;
            default: return 0;
        }
    }
    uint16_t In16(uint16_t port) override {
        if (port != 0x170 || word_ >= 256) return 0;
        const uint16_t w = Identify(word_++);
        if (word_ == 256) status_ = 0x50;
        return w;
    }
    uint32_t In32(uint16_t) override { return 0; }
    void Out8(uint16_t port, uint8_t v) override {
        if (port == 0x172) count_ = v;
        if (port == 0x173) low_ = v;
        if (port == 0x177) {
            word_ = v == 0xEC ? 0 : 256;
            status_ = v == 0xEC ? 0x58 : 0x50;
            if (clock_ && v != 0xEC) busyUntil_ = clock_->ReadTsc() + busyTicks_;
        }
    }
    void Out16(uint16_t, uint16_t) override {}
    void Out32(uint16_t, uint32_t) override {}

private:
    uint16_t Identify(int i) const {
        switch (i) {
            case 49: return 0x0200;
            case 53: return 0x0004;
            case 83: return 0x0400;
            case 88: return 0x203F;
            case 60: return 0xFFFF;
            case 61: return 0x0FFF;
            case 100: case 101: case 102: case 103: return static_cast<uint16_t>(sectors_ >> (16 * (i - 100)));
            default: return 0;
        }
    }
    int64_t sectors_;
    Clock* clock_ = nullptr;
    uint64_t busyTicks_ = 0;
    uint64_t busyUntil_ = 0;
    uint8_t status_ = 0x50, count_ = 0, low_ = 0;
    int word_ = 256;
};

}  // namespace kvl::bench
