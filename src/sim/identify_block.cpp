#include "sim/identify_block.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/ata_device.h"

namespace kvl {

namespace {

uint16_t Word(const std::vector<uint8_t>& b, int i) {
    return static_cast<uint16_t>(b[static_cast<size_t>(2 * i)] | b[static_cast<size_t>(2 * i + 1)] << 8);
}

std::string Text(const std::vector<uint8_t>& b, int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) {
        const uint16_t w = Word(b, i);
        s += static_cast<char>(w >> 8);
        s += static_cast<char>(w & 0xFF);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

int HighestBit(unsigned v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (v & (1u << i)) return i;
    }
    return -1;
}

void SetBit(uint16_t& w, int bit, bool on) {
    if (on) w = static_cast<uint16_t>(w | (1u << bit));
    else w = static_cast<uint16_t>(w & ~(1u << bit));
}

void PutCapacity(uint16_t* w, int64_t max, bool lba48) {
    const auto lba28 = static_cast<uint32_t>(std::min<int64_t>(max, 0x0FFFFFFF));
    w[60] = static_cast<uint16_t>(lba28);
    w[61] = static_cast<uint16_t>(lba28 >> 16);
    const auto v = static_cast<uint64_t>(lba48 ? max : 0);
    for (int i = 0; i < 4; ++i) w[100 + i] = static_cast<uint16_t>(v >> (16 * i));
}

void PutChecksum(uint16_t* w) {
    w[255] = 0x00A5;
    uint8_t sum = 0;
    for (int i = 0; i < 255; ++i) sum = static_cast<uint8_t>(sum + (w[i] & 0xFF) + (w[i] >> 8));
    sum = static_cast<uint8_t>(sum + 0xA5);
    w[255] = static_cast<uint16_t>(0x00A5 | static_cast<uint8_t>(-sum) << 8);
}

void PatchLive(const IdentifyLive& was, const IdentifyLive& now, bool lba48, uint16_t* w) {
    if (now.smartEnabled != was.smartEnabled) SetBit(w[85], 0, now.smartEnabled);
    if (now.writeCache != was.writeCache) SetBit(w[85], 5, now.writeCache);
    if (now.lookAhead != was.lookAhead) SetBit(w[85], 6, now.lookAhead);
    if (now.aamLevel != was.aamLevel) {
        SetBit(w[86], 9, now.aamLevel != 0);
        w[94] = static_cast<uint16_t>((w[94] & 0xFF00) | now.aamLevel);
    }
    if (now.apmLevel != was.apmLevel) {
        SetBit(w[86], 3, now.apmLevel != 0);
        w[91] = static_cast<uint16_t>((w[91] & 0xFF00) | now.apmLevel);
    }
    if (now.udmaSelected != was.udmaSelected) {
        w[88] = static_cast<uint16_t>(w[88] & 0x00FF);
        if (now.udmaSelected >= 0) w[88] = static_cast<uint16_t>(w[88] | (0x100u << now.udmaSelected));
    }
    if (now.maxLba != was.maxLba) PutCapacity(w, now.maxLba, lba48);
    if (now.securityWord != was.securityWord) {
        w[128] = static_cast<uint16_t>((w[128] & ~0x013Fu) | now.securityWord);
        SetBit(w[85], 1, (now.securityWord & 0x0002) != 0);
    }
}

}  // namespace

void PutIdentifyText(uint16_t* words, int first, int count, const char* text) {
    const size_t len = std::strlen(text);
    for (int i = 0; i < count; ++i) {
        const size_t a = static_cast<size_t>(2 * i), b = a + 1;
        const uint8_t hi = a < len ? static_cast<uint8_t>(text[a]) : ' ';
        const uint8_t lo = b < len ? static_cast<uint8_t>(text[b]) : ' ';
        words[first + i] = static_cast<uint16_t>(hi << 8 | lo);
    }
}

IdentifyLive LiveFields(const AtaDevice& d) {
    IdentifyLive l;
    l.smartEnabled = d.smartEnabled;
    l.writeCache = d.writeCache;
    l.lookAhead = d.lookAhead;
    l.aamLevel = d.aamLevel;
    l.apmLevel = d.apmLevel;
    l.udmaSelected = d.udmaSelected;
    l.maxLba = d.hpa.max;
    if (d.sec.supported) {
        uint16_t s = 0x0001;
        if (d.sec.enabled) s |= 0x0002;
        if (d.sec.locked) s |= 0x0004;
        if (d.sec.frozen) s |= 0x0008;
        if (d.sec.expired) s |= 0x0010;
        if (d.profile.security.enhancedErase) s |= 0x0020;
        if (d.sec.levelMax) s |= 0x0100;
        l.securityWord = s;
    }
    return l;
}

void BuildIdentify(const AtaDevice& d, const IdentifyLive& initial, uint16_t* w) {
    const DriveProfile& p = d.profile;
    const IdentifyLive now = LiveFields(d);
    if (p.passport.size() == 512) {
        for (int i = 0; i < 256; ++i) w[i] = Word(p.passport, i);
        if (now == initial) return;  // exactly the saved block
        PatchLive(initial, now, p.lba48, w);
        if ((Word(p.passport, 255) & 0xFF) == 0xA5) PutChecksum(w);
        return;
    }

    std::fill(w, w + 256, uint16_t{0});
    const int64_t sectors = d.hpa.max;
    w[0] = 0x0040;  // fixed, not removable, ATA
    // The CHS translation every BIOS uses: 16 heads, 63 sectors, at most 16383 cylinders.
    const int64_t cyl = std::clamp<int64_t>(std::min<int64_t>(sectors, 16514064) / (16 * 63), 1, 16383);
    w[1] = static_cast<uint16_t>(cyl);
    w[3] = 16;
    w[6] = 63;
    PutIdentifyText(w, 10, 10, p.serial.c_str());
    w[20] = 3;
    w[21] = static_cast<uint16_t>(std::min<uint32_t>(p.timing.cacheKb * 2, 0xFFFF));
    w[22] = 4;  // ECC bytes of the long commands
    PutIdentifyText(w, 23, 4, p.firmware.c_str());
    PutIdentifyText(w, 27, 20, p.model.c_str());
    w[47] = 0x8010;
    w[49] = static_cast<uint16_t>(0x0C00 | (p.lba ? 0x0200 : 0) | (p.udmaMax >= 0 ? 0x0100 : 0));
    w[50] = 0x4000;
    w[51] = 0x0200;
    w[53] = 0x0007;
    w[54] = w[1];
    w[55] = 16;
    w[56] = 63;
    const auto chs = static_cast<uint32_t>(cyl * 16 * 63);
    w[57] = static_cast<uint16_t>(chs);
    w[58] = static_cast<uint16_t>(chs >> 16);
    PutCapacity(w, p.lba ? sectors : 0, p.lba48);
    w[63] = p.udmaMax >= 0 ? 0x0007 : 0;
    w[64] = 0x0003;
    w[65] = w[66] = 120;
    w[67] = 240;
    w[68] = 120;
    if (p.sata) {
        w[76] = 0x0506;
        w[78] = 0x0040;
        w[79] = 0x0040;
    }
    w[80] = static_cast<uint16_t>(((1u << (p.ataMajor + 1)) - 1) & ~1u);
    const bool sec = d.sec.supported;
    w[82] = static_cast<uint16_t>(0x4000 | 0x3000 | 0x0060 | 0x0008 | (p.smart.supported ? 0x0001 : 0) |
                                  (sec ? 0x0002 : 0) | (p.hpa ? 0x0400 : 0));
    w[83] = static_cast<uint16_t>(0x4000 | 0x1000 | (p.lba48 ? 0x2400 : 0) | (p.aam ? 0x0200 : 0) |
                                  (p.apm ? 0x0008 : 0));
    w[84] = static_cast<uint16_t>(0x4000 | (p.smart.supported ? 0x0003 : 0));
    w[85] = static_cast<uint16_t>(0x3000 | 0x4000 | 0x0008 | (now.smartEnabled ? 0x0001 : 0) |
                                  (d.sec.enabled ? 0x0002 : 0) | (now.writeCache ? 0x0020 : 0) |
                                  (now.lookAhead ? 0x0040 : 0) | (p.hpa ? 0x0400 : 0));
    w[86] = static_cast<uint16_t>(0x1000 | (p.lba48 ? 0x2400 : 0) | (now.aamLevel ? 0x0200 : 0) |
                                  (now.apmLevel ? 0x0008 : 0));
    w[87] = static_cast<uint16_t>(0x4000 | (p.smart.supported ? 0x0003 : 0));
    if (p.udmaMax >= 0) {
        w[88] = static_cast<uint16_t>((1u << (p.udmaMax + 1)) - 1);
        if (now.udmaSelected >= 0) w[88] = static_cast<uint16_t>(w[88] | (0x100u << now.udmaSelected));
    }
    if (sec) {
        w[89] = p.security.eraseUnits;
        w[90] = p.security.enhancedErase ? p.security.eraseUnits : 0;
        w[92] = p.security.masterRevision;
    }
    if (p.apm) w[91] = static_cast<uint16_t>(0x4000 | now.apmLevel);
    w[93] = p.sata ? 0 : (p.udmaMax > 2 ? 0x603B : 0x400B);
    if (p.aam) w[94] = static_cast<uint16_t>(p.aamRecommended << 8 | now.aamLevel);
    w[128] = now.securityWord;
    w[217] = static_cast<uint16_t>(p.timing.rpm);
    PutChecksum(w);
}

DriveProfile DriveFromPassport(const std::vector<uint8_t>& b) {
    DriveProfile d;
    d.passport = b;
    d.model = Text(b, 27, 20);
    d.serial = Text(b, 10, 10);
    d.firmware = Text(b, 23, 4);
    const uint16_t w49 = Word(b, 49), w53 = Word(b, 53), w82 = Word(b, 82), w83 = Word(b, 83);
    const uint16_t w85 = Word(b, 85), w86 = Word(b, 86), w88 = Word(b, 88), w128 = Word(b, 128);
    const bool w83Valid = (w83 & 0xC000) == 0x4000;
    d.lba = (w49 & 0x0200) != 0;
    d.lba48 = w83Valid && (w83 & 0x0400) != 0;
    const uint32_t lba28 = Word(b, 60) | uint32_t{Word(b, 61)} << 16;
    uint64_t lba48 = 0;
    for (int i = 0; i < 4; ++i) lba48 |= uint64_t{Word(b, 100 + i)} << (16 * i);
    if (d.lba48 && lba48 > 0) d.maxLba = static_cast<int64_t>(std::min<uint64_t>(lba48, uint64_t{1} << 48));
    else if (d.lba) d.maxLba = lba28;
    else d.maxLba = int64_t{Word(b, 1)} * Word(b, 3) * Word(b, 6);
    if (d.maxLba <= 0) d.maxLba = 1;
    d.nativeMaxLba = d.maxLba;
    d.hpa = (w82 & 0x0400) != 0;
    d.smart.supported = (w82 & 0x0001) != 0;
    d.smart.enabled = d.smart.supported && (w85 & 0x0001) != 0;
    d.smart.attributes.clear();
    d.writeCache = (w85 & 0x0020) != 0;
    d.lookAhead = (w85 & 0x0040) != 0;
    d.aam = w83Valid && (w83 & 0x0200) != 0;
    d.aamLevel = d.aam && (w86 & 0x0200) ? static_cast<uint8_t>(Word(b, 94) & 0xFF) : 0;
    d.aamRecommended = static_cast<uint8_t>(Word(b, 94) >> 8);
    d.apm = w83Valid && (w83 & 0x0008) != 0;
    d.apmLevel = d.apm && (w86 & 0x0008) ? static_cast<uint8_t>(Word(b, 91) & 0xFF) : 0;
    if ((w49 & 0x0100) && (w53 & 0x0004)) {
        d.udmaMax = HighestBit(w88 & 0x7F, 7);
        d.udmaSelected = HighestBit((w88 >> 8) & 0x7F, 7);
    } else {
        d.udmaMax = -1;
        d.udmaSelected = -1;
    }
    const uint16_t w76 = Word(b, 76);
    d.sata = w76 != 0 && w76 != 0xFFFF;
    d.ataMajor = std::max(1, HighestBit(Word(b, 80) == 0xFFFF ? 0 : Word(b, 80), 15));
    DriveSecurity& s = d.security;
    s.supported = (w128 & 0x0001) != 0;
    s.enabled = s.supported && (w128 & 0x0002) != 0;
    s.locked = s.enabled && (w128 & 0x0004) != 0;
    s.frozen = s.supported && (w128 & 0x0008) != 0;
    s.freezeAtPowerOn = s.frozen;
    s.levelMax = s.enabled && (w128 & 0x0100) != 0;
    s.enhancedErase = (w128 & 0x0020) != 0;
    s.eraseUnits = Word(b, 89);
    s.masterRevision = Word(b, 92);
    const uint16_t rpm = Word(b, 217);
    if (rpm == 1) {
        // A solid-state drive: no spindle, no seeks to speak of.
        d.timing.rpm = 20000;
        d.timing.trackToTrackMs = 0.05;
        d.timing.averageSeekMs = 0.08;
        d.timing.fullStrokeMs = 0.1;
        d.timing.outerMBps = d.timing.innerMBps = 200;
        d.timing.spinUpMs = 100;
    } else if (rpm >= 1000 && rpm <= 20000) {
        d.timing.rpm = rpm;
    }
    return d;
}

}  // namespace kvl
