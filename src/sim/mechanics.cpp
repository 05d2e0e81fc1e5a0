#include "sim/mechanics.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {
constexpr int kZones = 16;
}

Mechanics::Mechanics(const DriveTiming& timing, int64_t sectors, double ticksPerUs)
    : ticksPerUs_(ticksPerUs), exact_(timing.exactCommandUs >= 0), heads_(std::max(1, timing.heads)), sectors_(std::max<int64_t>(1, sectors)) {
    rev_ = std::max<uint64_t>(1, Ticks(60e6 / timing.rpm));
    overhead_ = Ticks(exact_ ? timing.exactCommandUs : timing.commandOverheadUs);
    t2t_ = Ticks(timing.trackToTrackMs * 1000);
    full_ = std::max(t2t_, Ticks(timing.fullStrokeMs * 1000));
    const double avg = std::clamp(timing.averageSeekMs, timing.trackToTrackMs, timing.fullStrokeMs);
    // t(d) = t2t + (full - t2t) * (d / max)^p, with p chosen so that a third of the stroke
    // (the mean distance of random seeks) takes the average seek time.
    const double span = timing.fullStrokeMs - timing.trackToTrackMs;
    const double ratio = span > 0 ? (avg - timing.trackToTrackMs) / span : 1.0;
    exponent_ = (ratio > 0 && ratio < 1) ? std::log(ratio) / std::log(1.0 / 3.0) : 1.0;
    cacheSectors_ = static_cast<uint64_t>(timing.cacheKb) * 2;

    zoneSize_ = std::max<int64_t>(1, (sectors_ + kZones - 1) / kZones);
    const double revSeconds = 60.0 / timing.rpm;
    int64_t track = 0;
    for (int z = 0; z < kZones; ++z) {
        const double rate = timing.outerMBps - (timing.outerMBps - timing.innerMBps) * z / (kZones - 1);
        Zone zone;
        zone.firstLba = z * zoneSize_;
        zone.spt = std::max<int64_t>(1, std::llround(rate * 1e6 * revSeconds / 512.0));
        zone.firstTrack = track;
        zone.sectorTicks = std::max<uint64_t>(1, rev_ / static_cast<uint64_t>(zone.spt));
        zones_.push_back(zone);
        track += (zoneSize_ + zone.spt - 1) / zone.spt;
    }
    maxCyl_ = std::max<int64_t>(1, track / heads_);
}

size_t Mechanics::ZoneOf(int64_t lba) const {
    if (lba <= 0) return 0;
    return static_cast<size_t>(std::min<int64_t>(lba / zoneSize_, kZones - 1));
}

int64_t Mechanics::CylinderOf(int64_t lba) const {
    const Zone& z = zones_[ZoneOf(lba)];
    const int64_t track = z.firstTrack + std::max<int64_t>(0, lba - z.firstLba) / z.spt;
    return track / heads_;
}

uint64_t Mechanics::SeekTicks(int64_t fromCyl, int64_t toCyl) const {
    const int64_t d = fromCyl > toCyl ? fromCyl - toCyl : toCyl - fromCyl;
    if (d == 0) return 0;
    const double f = std::pow(static_cast<double>(d) / static_cast<double>(maxCyl_), exponent_);
    const double ticks = static_cast<double>(t2t_) + static_cast<double>(full_ - t2t_) * std::min(1.0, f);
    return static_cast<uint64_t>(ticks * seekScale_);
}

void Mechanics::SetAcousticLevel(uint8_t level) {
    // 80h (quietest) seeks 60 % slower than FEh; 0 or FFh means switched off.
    if (level < 0x80 || level >= 0xFE) {
        seekScale_ = 1.0;
    } else {
        seekScale_ = 1.0 + 0.6 * (0xFE - level) / (0xFE - 0x80);
    }
}

uint64_t Mechanics::RotationalWait(int64_t lba, uint64_t t) const {
    const Zone& z = zones_[ZoneOf(lba)];
    const int64_t index = std::max<int64_t>(0, lba - z.firstLba) % z.spt;
    const uint64_t phase = static_cast<uint64_t>(index) * rev_ / static_cast<uint64_t>(z.spt);
    const uint64_t angle = t % rev_;
    return (phase + rev_ - angle) % rev_;
}

uint64_t Mechanics::Locate(int64_t lba, uint64_t t) {
    if (exact_) return t;
    const int64_t cyl = CylinderOf(lba);
    t += SeekTicks(headCyl_, cyl);
    headCyl_ = cyl;
    return t + RotationalWait(lba, t);
}

uint64_t Mechanics::SeekTo(int64_t lba, uint64_t t) {
    streamValid_ = false;
    if (exact_) return t;
    const int64_t cyl = CylinderOf(lba);
    t += SeekTicks(headCyl_, cyl);
    headCyl_ = cyl;
    return t;
}

uint64_t Mechanics::Recalibrate(uint64_t t) {
    streamValid_ = false;
    if (exact_) return t;
    const uint64_t done = t + SeekTicks(headCyl_, 0) + t2t_;
    headCyl_ = 0;
    return done;
}

Mechanics::Plan Mechanics::Read(int64_t lba, int64_t count, uint64_t t, bool lookAhead) {
    Plan plan;
    plan.lba = lba;
    plan.floor = t;
    if (exact_) {
        plan.anchor = t;  // every sector is ready when the command's busy time is over
        return plan;
    }
    const int64_t end = lba + count;
    const bool inStream = streamValid_ && lba >= streamLba_ && end <= streamLimit_;
    if (inStream) {
        // The buffer holds no more than up to streamLimit_: a drive left idle past the time that
        // sector went by stopped reading there and resumes when this request comes.
        const uint64_t buffered = static_cast<uint64_t>(streamLimit_ - streamLba_) * streamPer_;
        if (t > streamAnchor_ + buffered) streamAnchor_ = t - buffered;
        // Re-anchored at every request, so a long stream slows down zone by zone.
        plan.anchor = streamAnchor_ + static_cast<uint64_t>(lba - streamLba_) * streamPer_;
        plan.per = SectorTicks(lba);
        streamLba_ = lba;
        streamAnchor_ = plan.anchor;
        streamPer_ = plan.per;
    } else {
        plan.anchor = Locate(lba, t);
        plan.per = SectorTicks(lba);
        streamLba_ = lba;
        streamAnchor_ = plan.anchor;
        streamPer_ = plan.per;
        streamValid_ = true;
    }
    // With look-ahead the drive keeps reading past the request into its buffer; without it
    // only what was asked for stays there.
    streamLimit_ = std::max<int64_t>(inStream ? streamLimit_ : end,
                                     lookAhead ? end + static_cast<int64_t>(cacheSectors_) : end);
    if (!lookAhead) streamLimit_ = end;
    headCyl_ = CylinderOf(end - 1);
    return plan;
}

}  // namespace kvl
