/*
 * Produces the 256-word IDENTIFY DEVICE block for a virtual drive, and turns a saved block back
 * into a drive profile. BuildIdentify either copies the profile's 512-byte passport and rewrites
 * only the live fields that differ from the `initial` snapshot, or builds every word from the
 * profile and the device state. LiveFields collects the state that commands change into an
 * IdentifyLive, so a snapshot and the present state can be compared field by field.
 * DriveFromPassport reads the same word layout the other way, taking identity, capacity, features,
 * DMA modes, security and rotation rate from the saved words.
 */
#include "sim/identify_block.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ata/identify_layout.h"
#include "sim/ata_device.h"

namespace kvl {

using namespace identify;

namespace {

// Byte pairs are little-endian, so bytes 40h,00h give word 0040h. A block shorter than 512 bytes
// leaves the remaining words zero, and an odd last byte is dropped.
identify::Block WordsOf(const std::vector<uint8_t>& b) {
    identify::Block w{};
    for (size_t i = 0; i < w.size() && 2 * i + 1 < b.size(); ++i) w[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return w;
}

// Each word yields its high byte first, so word 4B56h reads "KV". Trailing spaces and NULs are
// trimmed, and so are leading spaces.
std::string Text(const identify::Block& w, Run run) {
    std::string s;
    for (int i = run.first; i < run.first + run.count; ++i) {
        s += static_cast<char>(w[i] >> 8);
        s += static_cast<char>(w[i] & 0xFF);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// Returns -1 when none of the low `bits` bits is set; for v = 3Fh and bits = 7 it returns 5.
int HighestBit(unsigned v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (v & (1u << i)) return i;
    }
    return -1;
}

void PutCapacity(uint16_t* w, int64_t max, bool lba48) {
    // The 28-bit field saturates: max = 10000000h is stored as 0FFFFFFFh.
    kLba28Capacity.PutNumber(w, static_cast<uint32_t>(std::min<int64_t>(max, 0x0FFFFFFF)));
    // Without 48-bit addressing the 48-bit count is zero.
    kLba48Capacity.PutNumber(w, static_cast<uint64_t>(lba48 ? max : 0));
}

// The low byte is the A5h signature. The high byte is chosen so that all 512 bytes sum to zero
// modulo 256.
void PutChecksum(uint16_t* w) {
    w[kIntegrity] = 0x00A5;
    uint8_t sum = 0;
    for (int i = 0; i < kIntegrity; ++i) sum = static_cast<uint8_t>(sum + (w[i] & 0xFF) + (w[i] >> 8));
    // The loop stops short of the integrity word, so its signature byte is added here. If the
    // earlier bytes sum to 30h, then 30h + A5h = D5h, the checksum byte is 2Bh, and the total
    // wraps to 100h.
    sum = static_cast<uint8_t>(sum + 0xA5);
    w[kIntegrity] = static_cast<uint16_t>(0x00A5 | static_cast<uint8_t>(-sum) << 8);
}

// Only the fields that changed since the snapshot are rewritten, so every other bit of the saved
// block stays as it was.
void PatchLive(const IdentifyLive& was, const IdentifyLive& now, bool lba48, uint16_t* w) {
    if (now.smartEnabled != was.smartEnabled) kSmartEnabled.Put(w, now.smartEnabled);
    if (now.writeCache != was.writeCache) kWriteCacheOn.Put(w, now.writeCache);
    if (now.lookAhead != was.lookAhead) kLookAheadOn.Put(w, now.lookAhead);
    if (now.aamLevel != was.aamLevel) {
        kAamOn.Put(w, now.aamLevel != 0);
        kAamLevel.Put(w, now.aamLevel);
    }
    if (now.apmLevel != was.apmLevel) {
        kApmOn.Put(w, now.apmLevel != 0);
        kApmLevel.Put(w, now.apmLevel);
    }
    if (now.udmaSelected != was.udmaSelected) {
        // Every selected-mode bit is cleared first, so at most one mode is left selected; -1
        // leaves none.
        kUdmaSelectedModes.Put(w, 0);
        if (now.udmaSelected >= 0) UdmaSelected(now.udmaSelected).Put(w, true);
    }
    if (now.maxLba != was.maxLba) PutCapacity(w, now.maxLba, lba48);
    if (now.securityWord != was.securityWord) {
        // Only the state bits are replaced; the rest of the saved security word is kept.
        w[kSecurityStatus] = static_cast<uint16_t>((w[kSecurityStatus] & ~kSecStatusStateBits) | now.securityWord);
        kSecurityOn.Put(w, kSecStatusEnabled.Of(now.securityWord));
    }
}

}  // namespace

// The text is space-padded and cut at 2 × count characters. For "AB C" in 3 words this gives
// 4142h, 2043h, 2020h.
void PutIdentifyText(uint16_t* words, Run field, const char* text) {
    const int first = field.first;
    const size_t len = std::strlen(text);
    for (int i = 0; i < field.count; ++i) {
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
    // The reported capacity follows the current HPA maximum, not the profile.
    l.maxLba = d.hpa.max;
    if (d.sec.supported) {
        uint16_t s = kSecStatusSupported.Mask();
        if (d.sec.enabled) s |= kSecStatusEnabled.Mask();
        if (d.sec.locked) s |= kSecStatusLocked.Mask();
        if (d.sec.frozen) s |= kSecStatusFrozen.Mask();
        if (d.sec.expired) s |= kSecStatusCountExpired.Mask();
        if (d.profile.security.enhancedErase) s |= kSecStatusEnhancedErase.Mask();
        if (d.sec.levelMax) s |= kSecStatusLevelMax.Mask();
        // When security is unsupported the word stays 0.
        l.securityWord = s;
    }
    return l;
}

void BuildIdentify(const AtaDevice& d, const IdentifyLive& initial, uint16_t* w) {
    const DriveProfile& p = d.profile;
    const IdentifyLive now = LiveFields(d);
    // A passport is used only if it is exactly 512 bytes long.
    if (p.passport.size() == 512) {
        const identify::Block saved = WordsOf(p.passport);
        std::copy(saved.begin(), saved.end(), w);
        // With nothing changed, the block keeps its saved integrity word as well.
        if (now == initial) return;  // exactly the saved block
        PatchLive(initial, now, p.lba48, w);
        // The checksum is recomputed only when the saved block carried the signature; otherwise
        // the saved integrity word is left as it was.
        if ((saved[kIntegrity] & 0xFF) == 0xA5) PutChecksum(w);
        return;
    }

    std::fill(w, w + kWordCount, uint16_t{0});
    const int64_t sectors = d.hpa.max;
    w[kGeneralConfig] = 0x0040;  // fixed, not removable, ATA
    // The CHS translation every BIOS uses: 16 heads, 63 sectors, at most 16383 cylinders.
    const int64_t cyl = std::clamp<int64_t>(std::min<int64_t>(sectors, 16514064) / (16 * 63), 1, 16383);
    w[kCylinders] = static_cast<uint16_t>(cyl);
    w[kHeads] = 16;
    w[kSectorsPerTrack] = 63;
    PutIdentifyText(w, kSerial, p.serial.c_str());
    w[20] = 3;  // buffer type
    // Converts KB into 512-byte units: 8192 KB becomes 16384, capped at FFFFh.
    w[kBufferSize] = static_cast<uint16_t>(std::min<uint32_t>(p.timing.cacheKb * 2, 0xFFFF));
    w[22] = 4;  // ECC bytes of the long commands
    PutIdentifyText(w, kFirmware, p.firmware.c_str());
    PutIdentifyText(w, kModel, p.model.c_str());
    w[47] = 0x8010;
    w[49] = 0x0C00;  // IORDY
    kLbaSupported.Put(w, p.lba);
    kDmaSupported.Put(w, p.udmaMax >= 0);
    w[50] = 0x4000;
    w[51] = 0x0200;
    w[53] = 0x0003;  // words 54-58 and 64-70 valid
    kUdmaWordValid.Put(w, true);
    // The current CHS translation, the same as the default one.
    w[54] = w[kCylinders];
    w[55] = 16;
    w[56] = 63;
    // 992 cylinders give 992 × 16 × 63 = 999,936 sectors, split across two words with the low word
    // first.
    const auto chs = static_cast<uint32_t>(cyl * 16 * 63);
    w[57] = static_cast<uint16_t>(chs);
    w[58] = static_cast<uint16_t>(chs >> 16);
    // A drive without LBA reports zero LBA capacity.
    PutCapacity(w, p.lba ? sectors : 0, p.lba48);
    w[63] = p.udmaMax >= 0 ? 0x0007 : 0;  // multiword DMA 0-2
    w[64] = 0x0003;                       // PIO 3-4
    w[65] = w[66] = 120;
    w[67] = 240;
    w[68] = 120;
    if (p.sata) {
        w[kSataCapabilities] = 0x0506;
        w[78] = 0x0040;
        w[79] = 0x0040;
    }
    // Sets bits 1 through ataMajor; for ataMajor 7, (1 << 8) - 1 = FFh, and masking bit 0 gives
    // FEh.
    w[kMajorVersion] = static_cast<uint16_t>(((1u << (p.ataMajor + 1)) - 1) & ~1u);
    const bool sec = d.sec.supported;
    // Supported: write cache, look-ahead, power management, NOP, read buffer, write buffer.
    w[82] = 0x4000 | 0x3000 | 0x0060 | 0x0008;
    kLookAheadSupported.Put(w, p.lookAheadSupported);
    kSmartSupported.Put(w, p.smart.supported);
    kSecuritySupported.Put(w, sec);
    kHpaSupported.Put(w, p.hpa);
    // Valid, FLUSH CACHE; with 48-bit addressing also FLUSH CACHE EXT.
    w[83] = static_cast<uint16_t>(0x4000 | 0x1000 | (p.lba48 ? 0x2000 : 0));
    kLba48Supported.Put(w, p.lba48);
    kAamSupported.Put(w, p.aam);
    kApmSupported.Put(w, p.apm);
    w[84] = 0x4000;
    kSmartErrorLog.Put(w, p.smart.supported);
    kSmartSelfTest.Put(w, p.smart.supported);
    w[85] = 0x3000 | 0x4000 | 0x0008;
    kSmartEnabled.Put(w, now.smartEnabled);
    kSecurityOn.Put(w, d.sec.enabled);
    kWriteCacheOn.Put(w, now.writeCache);
    kLookAheadOn.Put(w, now.lookAhead);
    kHpaOn.Put(w, p.hpa);
    w[86] = static_cast<uint16_t>(0x1000 | (p.lba48 ? 0x2000 : 0));
    kLba48On.Put(w, p.lba48);
    kAamOn.Put(w, now.aamLevel != 0);
    kApmOn.Put(w, now.apmLevel != 0);
    w[87] = static_cast<uint16_t>(0x4000 | (p.smart.supported ? 0x0003 : 0));  // word 84 as enabled
    if (p.udmaMax >= 0) {
        for (int m = 0; m <= p.udmaMax; ++m) UdmaSupported(m).Put(w, true);
        if (now.udmaSelected >= 0) UdmaSelected(now.udmaSelected).Put(w, true);
    }
    if (sec) {
        w[kEraseTime] = p.security.eraseUnits;
        w[kEnhancedEraseTime] = p.security.enhancedErase ? p.security.eraseUnits : 0;
        w[kMasterRevision] = p.security.masterRevision;
    }
    if (p.apm) {
        w[kApmLevel.word] = 0x4000;
        kApmLevel.Put(w, now.apmLevel);
    }
    // SATA drives report word 93 as zero.
    w[93] = p.sata ? 0 : (p.udmaMax > 2 ? 0x603B : 0x400B);  // hardware reset result
    if (p.aam) {
        kAamRecommended.Put(w, p.aamRecommended);
        kAamLevel.Put(w, now.aamLevel);
    }
    w[kSecurityStatus] = now.securityWord;
    w[kRotationRate] = static_cast<uint16_t>(p.timing.rpm);
    PutChecksum(w);
}

// The block is kept as the passport, so BuildIdentify later returns it as it was, with only the
// changed live fields patched in.
DriveProfile DriveFromPassport(const std::vector<uint8_t>& b) {
    DriveProfile d;
    d.passport = b;
    const identify::Block block = WordsOf(b);
    const uint16_t* w = block.data();
    d.model = Text(block, kModel);
    d.serial = Text(block, kSerial);
    d.firmware = Text(block, kFirmware);
    // The 48-bit, AAM and APM support bits are believed only if word 83 passes the validity check.
    const bool w83Valid = ValidSetWord(w, kLba48Supported.word);
    d.lba = kLbaSupported.In(w);
    d.lba48 = w83Valid && kLba48Supported.In(w);
    const auto lba28 = static_cast<uint32_t>(kLba28Capacity.Number(w));
    const uint64_t lba48 = kLba48Capacity.Number(w);
    // The 48-bit count is preferred when it is nonzero, capped at 2^48. Otherwise the 28-bit count
    // is used. Otherwise the CHS product is used, for example 16383 × 16 × 63 = 16,514,064.
    if (d.lba48 && lba48 > 0) d.maxLba = static_cast<int64_t>(std::min<uint64_t>(lba48, uint64_t{1} << 48));
    else if (d.lba) d.maxLba = lba28;
    else d.maxLba = int64_t{w[kCylinders]} * w[kHeads] * w[kSectorsPerTrack];
    // A capacity that reads as zero becomes one sector.
    if (d.maxLba <= 0) d.maxLba = 1;
    // The native maximum equals the user maximum, so no sectors sit behind an HPA.
    d.nativeMaxLba = d.maxLba;
    d.hpa = kHpaSupported.In(w);
    d.smart.supported = kSmartSupported.In(w);
    d.smart.enabled = d.smart.supported && kSmartEnabled.In(w);
    // Attributes are cleared, since the block carries no S.M.A.R.T. attributes.
    d.smart.attributes.clear();
    d.writeCache = kWriteCacheOn.In(w);
    d.lookAheadSupported = kLookAheadSupported.In(w);
    d.lookAhead = kLookAheadOn.In(w);
    d.aam = w83Valid && kAamSupported.In(w);
    d.aamLevel = d.aam && kAamOn.In(w) ? kAamLevel.In(w) : 0;
    d.aamRecommended = kAamRecommended.In(w);
    d.apm = w83Valid && kApmSupported.In(w);
    d.apmLevel = d.apm && kApmOn.In(w) ? kApmLevel.In(w) : 0;
    if (kDmaSupported.In(w) && kUdmaWordValid.In(w)) {
        // Only bits 0-6 count, so a supported mask of 3Fh gives mode 5; an empty mask gives -1.
        d.udmaMax = HighestBit(kUdmaSupportedModes.In(w) & 0x7F, kUdmaModeCount);
        d.udmaSelected = HighestBit(kUdmaSelectedModes.In(w) & 0x7F, kUdmaModeCount);
    } else {
        d.udmaMax = -1;
        d.udmaSelected = -1;
    }
    const uint16_t sata = w[kSataCapabilities];
    // Both 0 and FFFFh mean no SATA capabilities.
    d.sata = sata != 0 && sata != 0xFFFF;
    // FFFFh is taken as unreported, and the result is at least 1. The highest set bit gives the
    // version, so FEh gives 7, which is the inverse of the builder's encoding.
    d.ataMajor = std::max(1, HighestBit(w[kMajorVersion] == 0xFFFF ? 0 : w[kMajorVersion], 15));
    DriveSecurity& s = d.security;
    s.supported = kSecStatusSupported.In(w);
    s.enabled = s.supported && kSecStatusEnabled.In(w);
    s.locked = s.enabled && kSecStatusLocked.In(w);
    s.frozen = s.supported && kSecStatusFrozen.In(w);
    // A drive saved while frozen is frozen again at each power-on.
    s.freezeAtPowerOn = s.frozen;
    s.levelMax = s.enabled && kSecStatusLevelMax.In(w);
    s.enhancedErase = kSecStatusEnhancedErase.In(w);
    s.eraseUnits = w[kEraseTime];
    s.masterRevision = w[kMasterRevision];
    const uint16_t rpm = w[kRotationRate];
    // A word value of 1 marks a non-rotating drive. Values from 1000 to 20000 are taken as given,
    // and anything else keeps the default of 7200.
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
