// S.M.A.R.T. (B0h): the data and thresholds sectors built from the attribute table (or the
// saved sectors, with live fields patched in), the switches, the off-line routines and
// self-tests whose progress shows in the data sector, and the health status.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/ata_device.h"
#include "sim/command_table.h"
#include "sim/smart_sectors.h"

namespace kvl {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The 512 bytes sum to zero modulo 256; if the first 511 add up to 0x10, byte 511 becomes 0xF0.
void PutChecksum(uint8_t* s) {
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + s[i]);
    s[511] = static_cast<uint8_t>(-sum);
}

// Each 12-byte entry holds the ID, the flags low byte first, the value, the worst value, six raw
// bytes low first and a zero; raw bits above 48 are dropped.
void PutEntry(uint8_t* e, const SimAttribute& a) {
    e[0] = a.id;
    e[1] = static_cast<uint8_t>(a.flags);
    e[2] = static_cast<uint8_t>(a.flags >> 8);
    e[3] = a.value;
    e[4] = a.worst;
    for (int i = 0; i < 6; ++i) e[5 + i] = static_cast<uint8_t>(a.raw >> (8 * i));
    e[11] = 0;
}

// The threshold is ignored because it does not appear in the data sector.
bool SameEntry(const SimAttribute& a, const SimAttribute& b) {
    return a.id == b.id && a.flags == b.flags && a.value == b.value && a.worst == b.worst && a.raw == b.raw;
}

// The result is at least one tick, so a zero-length test still has a nonzero duration, which
// SelfTestByte divides by.
uint64_t MinutesToTicks(const AtaDevice& d, double minutes) {
    return std::max<uint64_t>(1, d.mech.Ticks(minutes * 60e6));
}

// Brings the test state up to the present: a finished test leaves its result.
void UpdateTest(AtaDevice& d) {
    // Test completion is evaluated lazily, only when a caller asks, by comparing elapsed ticks
    // against the duration.
    SelfTestState& t = d.test;
    if (!t.running) return;
    if (d.Now() - t.start < t.duration) return;
    t.running = false;
    if (t.offline) {
        // Bit 7, the auto off-line flag, is kept; the low bits become 02h, completed.
        t.offlineStatus = static_cast<uint8_t>((t.offlineStatus & 0x80) | 0x02);
    } else {
        // A self-test ends as 70h, failed, if the drive has pending sectors; otherwise it ends as
        // 00h.
        t.lastStatus = (t.failsOnDefects && d.media.PendingCount() > 0) ? 0x70 : 0x00;
    }
}

uint8_t SelfTestByte(AtaDevice& d) {
    const SelfTestState& t = d.test;
    if (!t.running || t.offline) return t.lastStatus;
    const double done = static_cast<double>(d.Now() - t.start) / static_cast<double>(t.duration);
    // The low nibble is the tenths of the test still to run, kept within 1..9; a quarter done
    // gives ceil(7.5)=8, so F8h, and a just-started test gives 10, clamped to F9h.
    const int left = std::clamp(static_cast<int>(std::ceil((1.0 - done) * 10.0)), 1, 9);
    return static_cast<uint8_t>(0xF0 | left);
}

uint8_t OfflineByte(AtaDevice& d) {
    const SelfTestState& t = d.test;
    // While an off-line routine runs, the low bits show 03h, in progress.
    if (t.running && t.offline) return static_cast<uint8_t>((t.offlineStatus & 0x80) | 0x03);
    return t.offlineStatus;
}

// The temperature drifts slowly around its profile value, the same on every run.
void UpdateTemperature(AtaDevice& d, SmartLive& live) {
    const DriveSmart& s = d.profile.smart;
    if (s.temperatureId == 0 || s.temperatureDrift <= 0) return;
    for (size_t i = 0; i < d.attributes.size(); ++i) {
        SimAttribute& a = d.attributes[i];
        if (a.id != s.temperatureId) continue;
        const SimAttribute& base = live.initial[i];
        // The time is measured from clock zero, so the drift follows the clock rather than the
        // last read.
        const double seconds = static_cast<double>(d.Now()) / static_cast<double>(d.mech.Ticks(1e6));
        // With a drift of 3, a period of 600 s and 150 s elapsed, the sine is 1 and a base of 35
        // degrees reads 38; the result is clamped to 0..127.
        const long delta = std::lround(s.temperatureDrift * std::sin(2 * kPi * seconds / s.temperaturePeriodS));
        const int temp = std::clamp(static_cast<int>(base.raw & 0xFF) + static_cast<int>(delta), 0, 127);
        a.raw = (base.raw & ~uint64_t{0xFF}) | static_cast<uint64_t>(temp);
        // The normalized value follows the raw temperature only when the profile's value equalled
        // the raw low byte.
        if (base.value == (base.raw & 0xFF)) a.value = static_cast<uint8_t>(temp);
    }
}

void BuildData(AtaDevice& d, SmartLive& live, uint8_t* s) {
    UpdateTest(d);
    UpdateTemperature(d, live);
    const DriveSmart& p = d.profile.smart;
    // A saved sector is copied as is and only the entries that changed since power-on are
    // rewritten at their original slots. The checksum is recomputed only on a change, so an
    // untouched sector comes back byte for byte.
    if (p.dataSector.size() == 512) {
        std::memcpy(s, p.dataSector.data(), 512);
        bool changed = false;
        for (size_t i = 0; i < d.attributes.size(); ++i) {
            // This relies on the attributes and live.initial having the same length and order, as
            // the SmartLive constructor sets them up.
            if (SameEntry(d.attributes[i], live.initial[i])) continue;
            PutEntry(s + 2 + 12 * live.slot[i], d.attributes[i]);
            changed = true;
        }
        const uint8_t offline = OfflineByte(d), selfTest = SelfTestByte(d);
        if (offline != s[362] || selfTest != s[363]) {
            s[362] = offline;
            s[363] = selfTest;
            changed = true;
        }
        if (changed) PutChecksum(s);
        return;
    }
    std::memset(s, 0, 512);
    s[0] = 0x10;
    // At most 30 entries fit before the status bytes at 362.
    for (size_t i = 0; i < d.attributes.size() && i < 30; ++i) PutEntry(s + 2 + 12 * i, d.attributes[i]);
    s[362] = OfflineByte(d);
    s[363] = SelfTestByte(d);
    // The off-line time is a 16-bit count of seconds, capped at 65535.
    const auto offlineSeconds = static_cast<uint16_t>(std::min(65535.0, p.offlineSeconds));
    s[364] = static_cast<uint8_t>(offlineSeconds);
    s[365] = static_cast<uint8_t>(offlineSeconds >> 8);
    s[367] = 0x5B;  // off-line immediate, off-line read scan, self-tests, selective test
    s[368] = 0x03;  // saves data before power-saving, autosave
    s[370] = 0x01;  // error logging
    s[372] = static_cast<uint8_t>(std::clamp(std::ceil(p.shortTestMinutes), 1.0, 255.0));
    const double ext = std::ceil(p.extendedTestMinutes);
    s[373] = static_cast<uint8_t>(std::clamp(ext, 1.0, 255.0));
    // Above 254 minutes, byte 373 becomes FFh and the real time goes into bytes 375-376; 300
    // minutes gives 2Ch and 01h.
    if (ext > 254) {
        s[373] = 0xFF;
        s[375] = static_cast<uint8_t>(static_cast<uint16_t>(ext));
        s[376] = static_cast<uint8_t>(static_cast<uint16_t>(ext) >> 8);
    }
    PutChecksum(s);
}

void BuildThresholds(const AtaDevice& d, uint8_t* s) {
    const DriveSmart& p = d.profile.smart;
    // A saved thresholds sector is returned unchanged, with no live patching.
    if (p.thresholdSector.size() == 512) {
        std::memcpy(s, p.thresholdSector.data(), 512);
        return;
    }
    std::memset(s, 0, 512);
    s[0] = 0x10;
    for (size_t i = 0; i < d.attributes.size() && i < 30; ++i) {
        s[2 + 12 * i] = d.attributes[i].id;
        s[3 + 12 * i] = d.attributes[i].threshold;
    }
    PutChecksum(s);
}

// Only a pre-failure attribute (flag bit 0) at or below its threshold fails the drive; an
// old-age one there only says the drive is worn.
bool ThresholdExceeded(const AtaDevice& d) {
    // Entries with ID 0 or threshold 0 never fail the drive.
    for (const SimAttribute& a : d.attributes) {
        if ((a.flags & 0x0001) && a.threshold != 0 && a.id != 0 && a.value <= a.threshold) return true;
    }
    return false;
}

void StartTest(AtaDevice& d, uint8_t number) {
    // A test that has already finished records its result before a new test replaces the state; a
    // test still running is overwritten without a result.
    UpdateTest(d);
    SelfTestState& t = d.test;
    const DriveSmart& p = d.profile.smart;
    if (number == 0x7F) {  // abort the running off-line routine or self-test
        if (t.running) {
            // Aborting sets the off-line status to 05h or the self-test status to 10h.
            if (t.offline) t.offlineStatus = static_cast<uint8_t>((t.offlineStatus & 0x80) | 0x05);
            else t.lastStatus = 0x10;
            t.running = false;
        }
        d.Complete(d.WorkStart());
        return;
    }
    double minutes = 0;
    bool offline = false, captive = false;
    switch (number) {
        case 0x00: minutes = p.offlineSeconds / 60.0; offline = true; break;
        case 0x01: case 0x04: minutes = p.shortTestMinutes; break;
        case 0x02: minutes = p.extendedTestMinutes; break;
        case 0x81: case 0x84: minutes = p.shortTestMinutes; captive = true; break;
        case 0x82: minutes = p.extendedTestMinutes; captive = true; break;
        default: d.Abort(); return;  // vendor-specific and reserved numbers
    }
    t.running = true;
    t.offline = offline;
    t.captive = captive;
    t.number = number;
    t.start = d.WorkStart();
    t.duration = MinutesToTicks(d, minutes);
    // Only self-tests, not the off-line routine, can fail on pending sectors.
    t.failsOnDefects = !offline;
    // A captive test keeps the drive busy until it ends.
    d.Complete(captive ? t.start + t.duration : d.WorkStart());
}

void Smart(AtaDevice& d) {
    // Every subcommand needs the key 4Fh/C2h in LBA mid/high.
    if (d.r.lbaMid != 0x4F || d.r.lbaHigh != 0xC2) return d.Abort();
    const uint8_t sub = d.r.features;
    // While S.M.A.R.T. is off, only ENABLE (D8h) is accepted.
    if (!d.smartEnabled && sub != 0xD8) return d.Abort();
    switch (sub) {
        case 0xD0:
            BuildData(d, *d.smartLive, d.Bytes());
            return d.DataIn(d.WorkStart(), 256);
        case 0xD1:
            BuildThresholds(d, d.Bytes());
            return d.DataIn(d.WorkStart(), 256);
        case 0xD2:
            if (d.r.count != 0xF1 && d.r.count != 0x00) return d.Abort();
            d.autosave = d.r.count == 0xF1;
            return d.Complete(d.WorkStart());
        case 0xD3:  // save attribute values
        case 0xDB:  // automatic off-line on/off
            return d.Complete(d.WorkStart());
        case 0xD4:
            // The test or routine number comes from LBA low.
            return StartTest(d, d.r.lbaLow);
        case 0xD8:
            d.smartEnabled = true;
            return d.Complete(d.WorkStart());
        case 0xD9:
            d.smartEnabled = false;
            return d.Complete(d.WorkStart());
        case 0xDA:
            // Health is reported by LBA mid/high: F4h/2Ch when a threshold is exceeded, otherwise
            // the 4Fh/C2h the host wrote stays.
            if (ThresholdExceeded(d)) {
                d.r.lbaMid = 0xF4;
                d.r.lbaHigh = 0x2C;
            }
            return d.Complete(d.WorkStart());
        default:
            return d.Abort();
    }
}

// This runs after the host has read the sector and ends the data-in phase.
void SmartBlock(AtaDevice& d) { d.Complete(d.Now()); }

}  // namespace

// From a saved sector, the attribute list is rebuilt from its nonzero entries, with each slot
// recorded and thresholds paired by ID. The last match wins, and the test status bytes are seeded
// from bytes 362/363. Otherwise slots follow the list order, and the snapshot feeds BuildData and
// UpdateTemperature.
SmartLive::SmartLive(AtaDevice& d) {
    const DriveSmart& p = d.profile.smart;
    if (p.dataSector.size() == 512) {
        // The saved sector is the attribute table; thresholds pair up by ID.
        d.attributes.clear();
        for (int i = 0; i < 30; ++i) {
            const uint8_t* e = p.dataSector.data() + 2 + 12 * i;
            if (e[0] == 0) continue;
            SimAttribute a;
            a.id = e[0];
            a.flags = static_cast<uint16_t>(e[1] | e[2] << 8);
            a.value = e[3];
            a.worst = e[4];
            for (int k = 0; k < 6; ++k) a.raw |= uint64_t{e[5 + k]} << (8 * k);
            if (p.thresholdSector.size() == 512) {
                for (int j = 0; j < 30; ++j) {
                    if (p.thresholdSector[2 + 12 * j] == a.id) a.threshold = p.thresholdSector[3 + 12 * j];
                }
            }
            d.attributes.push_back(a);
            slot.push_back(i);
        }
        d.test.offlineStatus = p.dataSector[362];
        d.test.lastStatus = p.dataSector[363];
    } else {
        for (size_t i = 0; i < d.attributes.size(); ++i) slot.push_back(static_cast<int>(i));
    }
    initial = d.attributes;
}

void ReallocateAttributes(AtaDevice& d) {
    for (SimAttribute& a : d.attributes) {
        if (a.id == 5) a.raw += 1;
        // The pending count (ID 197) drops only if its low 16 bits are nonzero, while the
        // reallocated count (ID 5) always rises.
        if (a.id == 197 && (a.raw & 0xFFFF) > 0) a.raw -= 1;
    }
}

// A single row handles every subcommand, with SmartBlock ending the two data-in reads.
void RegisterSmartCommands(CommandTable& t) {
    t[0xB0] = {"SMART", cmd::kSmart, Smart, SmartBlock};
}

}  // namespace kvl
