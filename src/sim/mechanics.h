#pragma once
// The drive's mechanical model in clock ticks: zones whose media rate falls from the outer to
// the inner edge, seek time by distance, the spindle's angle, and the look-ahead stream.
#include <cstdint>
#include <vector>

#include "sim/drive_profile.h"

namespace kvl {

class Mechanics {
public:
    Mechanics(const DriveTiming& timing, int64_t sectors, double ticksPerUs);

    uint64_t Ticks(double us) const { return static_cast<uint64_t>(us * ticksPerUs_ + 0.5); }
    // A delay of the drive's own (spin-up, retries, reset): none with exact timing.
    uint64_t Delay(double us) const { return exact_ ? 0 : Ticks(us); }
    bool Exact() const { return exact_; }
    uint64_t Revolution() const { return rev_; }
    uint64_t Overhead() const { return overhead_; }
    uint64_t SectorTicks(int64_t lba) const { return zones_[ZoneOf(lba)].sectorTicks; }

    // When the media part of reading `count` sectors from `lba` can stream, given the command
    // arrives at `t`: sector i is in the buffer at Ready(i). Moves the head, updates the stream.
    struct Plan {
        int64_t lba = 0;
        uint64_t anchor = 0;  // time sector `lba` begins under the head (may lie in the past)
        uint64_t per = 0;     // ticks per sector
        uint64_t floor = 0;   // nothing is ready before this
        uint64_t Ready(int64_t i) const {
            const uint64_t t = anchor + static_cast<uint64_t>(i + 1) * per;
            return t > floor ? t : floor;
        }
    };
    Plan Read(int64_t lba, int64_t count, uint64_t t, bool lookAhead);
    // Positions the head on `lba` for writing through to the media; returns the time the
    // sector begins under the head.
    uint64_t Locate(int64_t lba, uint64_t t);
    // Moves the head to the cylinder of `lba` starting at `t`; returns when it got there.
    uint64_t SeekTo(int64_t lba, uint64_t t);
    // Seek to cylinder 0 (recalibrate) starting at `t`; returns when done.
    uint64_t Recalibrate(uint64_t t);
    void ForgetStream() { streamValid_ = false; }
    // AAM: levels below FEh slow the seeks down, 80h the most.
    void SetAcousticLevel(uint8_t level);

    uint64_t SeekTicks(int64_t fromCyl, int64_t toCyl) const;
    int64_t CylinderOf(int64_t lba) const;

private:
    struct Zone {
        int64_t firstLba;
        int64_t spt;           // sectors per track
        int64_t firstTrack;
        uint64_t sectorTicks;
    };
    size_t ZoneOf(int64_t lba) const;
    uint64_t RotationalWait(int64_t lba, uint64_t t) const;

    double ticksPerUs_;
    bool exact_;
    uint64_t rev_;
    uint64_t overhead_;
    uint64_t t2t_, full_;
    double exponent_;
    double seekScale_ = 1.0;
    int heads_;
    int64_t sectors_;
    int64_t zoneSize_;
    int64_t maxCyl_;
    std::vector<Zone> zones_;
    int64_t headCyl_ = 0;
    uint64_t cacheSectors_;
    // The look-ahead stream: sector streamLba_ began under the head at streamAnchor_; the
    // buffer fills up to streamLimit_.
    bool streamValid_ = false;
    int64_t streamLba_ = 0;
    uint64_t streamAnchor_ = 0;
    uint64_t streamPer_ = 0;
    int64_t streamLimit_ = 0;
};

}  // namespace kvl
