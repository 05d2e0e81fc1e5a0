#pragma once
// The IDENTIFY DEVICE block: 256 words, and every word and bit of it this program uses. The
// passport decoder reads the block through these names and the virtual drive writes it through
// the same names, so the two cannot drift apart.
#include <array>
#include <cstdint>

namespace kvl::identify {

inline constexpr int kWordCount = 256;
using Block = std::array<uint16_t, kWordCount>;
static_assert(sizeof(Block) == 512, "one sector");

// One bit of one word.
struct Flag {
    uint16_t word;
    uint8_t bit;
    constexpr uint16_t Mask() const { return static_cast<uint16_t>(1u << bit); }
    constexpr bool Of(uint16_t value) const { return (value & Mask()) != 0; }
    constexpr bool In(const uint16_t* w) const { return Of(w[word]); }
    constexpr void Put(uint16_t* w, bool on) const {
        w[word] = static_cast<uint16_t>(on ? (w[word] | Mask()) : (w[word] & ~Mask()));
    }
};

// One byte of one word.
struct Byte {
    uint16_t word;
    bool high;
    constexpr uint8_t In(const uint16_t* w) const { return static_cast<uint8_t>(high ? w[word] >> 8 : w[word] & 0xFF); }
    constexpr void Put(uint16_t* w, uint8_t v) const {
        w[word] = static_cast<uint16_t>(high ? (w[word] & 0x00FF) | (v << 8) : (w[word] & 0xFF00) | v);
    }
};

// Consecutive words: a text (two characters a word, the first in the high byte) or a number
// (the lowest word first).
struct Run {
    uint16_t first;
    uint16_t count;
    constexpr uint64_t Number(const uint16_t* w) const {
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i) v = (v << 16) | w[first + i];
        return v;
    }
    constexpr void PutNumber(uint16_t* w, uint64_t v) const {
        for (int i = 0; i < count; ++i) w[first + i] = static_cast<uint16_t>(v >> (16 * i));
    }
};

// Texts.
inline constexpr Run kSerial{10, 10};
inline constexpr Run kFirmware{23, 4};
inline constexpr Run kModel{27, 20};

// Single words.
inline constexpr uint16_t kGeneralConfig = 0;
inline constexpr uint16_t kCylinders = 1;
inline constexpr uint16_t kHeads = 3;
inline constexpr uint16_t kSectorsPerTrack = 6;
inline constexpr uint16_t kBufferSize = 21;         // in 512-byte units, 0 when not reported
inline constexpr uint16_t kSataCapabilities = 76;   // 0 (or FFFFh) on a parallel drive
inline constexpr uint16_t kMajorVersion = 80;       // bit n: ATA-n supported
inline constexpr uint16_t kEraseTime = 89;          // security erase, in 2-minute units
inline constexpr uint16_t kEnhancedEraseTime = 90;
inline constexpr uint16_t kMasterRevision = 92;
inline constexpr uint16_t kSectorSizeWords = 117;   // logical sector size in words, 0 for 256
inline constexpr uint16_t kAta8Features = 119;
inline constexpr uint16_t kSecurityStatus = 128;
inline constexpr uint16_t kRotationRate = 217;      // 1: no spindle
inline constexpr uint16_t kIntegrity = 255;         // A5h in the low byte, the checksum in the high

// Capacities in sectors.
inline constexpr Run kLba28Capacity{60, 2};
inline constexpr Run kLba48Capacity{100, 4};

// Capabilities.
inline constexpr Flag kDmaSupported{49, 8};
inline constexpr Flag kLbaSupported{49, 9};
inline constexpr Flag kUdmaWordValid{53, 2};  // word 88 reports the UDMA modes

// Command sets supported (82, 83, 84) and enabled (85, 86).
inline constexpr Flag kSmartSupported{82, 0};
inline constexpr Flag kSecuritySupported{82, 1};
inline constexpr Flag kLookAheadSupported{82, 6};
inline constexpr Flag kHpaSupported{82, 10};
inline constexpr Flag kMicrocodeSupported{83, 0};
inline constexpr Flag kApmSupported{83, 3};
inline constexpr Flag kAamSupported{83, 9};
inline constexpr Flag kLba48Supported{83, 10};
inline constexpr Flag kSmartErrorLog{84, 0};
inline constexpr Flag kSmartSelfTest{84, 1};
inline constexpr Flag kSmartEnabled{85, 0};
inline constexpr Flag kSecurityOn{85, 1};
inline constexpr Flag kWriteCacheOn{85, 5};
inline constexpr Flag kLookAheadOn{85, 6};
inline constexpr Flag kHpaOn{85, 10};
inline constexpr Flag kApmOn{86, 3};
inline constexpr Flag kAamOn{86, 9};
inline constexpr Flag kLba48On{86, 10};
// Words 83 and 84 hold valid bits only when their bits 15-14 read 01b.
constexpr bool ValidSetWord(const uint16_t* w, uint16_t word) { return (w[word] & 0xC000) == 0x4000; }

// UDMA modes 0-6: supported in the low byte of word 88, the selected one in the high byte.
inline constexpr uint16_t kUdmaModes = 88;
inline constexpr int kUdmaModeCount = 7;
inline constexpr Byte kUdmaSupportedModes{kUdmaModes, false};
inline constexpr Byte kUdmaSelectedModes{kUdmaModes, true};
constexpr Flag UdmaSupported(int mode) { return {kUdmaModes, static_cast<uint8_t>(mode)}; }
constexpr Flag UdmaSelected(int mode) { return {kUdmaModes, static_cast<uint8_t>(8 + mode)}; }

// Levels: the current one in the low byte, the drive's recommended AAM level in the high.
inline constexpr Byte kApmLevel{91, false};
inline constexpr Byte kAamLevel{94, false};
inline constexpr Byte kAamRecommended{94, true};

// Security status (word 128).
inline constexpr Flag kSecStatusSupported{kSecurityStatus, 0};
inline constexpr Flag kSecStatusEnabled{kSecurityStatus, 1};
inline constexpr Flag kSecStatusLocked{kSecurityStatus, 2};
inline constexpr Flag kSecStatusFrozen{kSecurityStatus, 3};
inline constexpr Flag kSecStatusCountExpired{kSecurityStatus, 4};
inline constexpr Flag kSecStatusEnhancedErase{kSecurityStatus, 5};
inline constexpr Flag kSecStatusLevelMax{kSecurityStatus, 8};
// The bits of word 128 that the drive's security state sets.
inline constexpr uint16_t kSecStatusStateBits = 0x013F;

// ATA-8 additions.
inline constexpr Flag kWriteReadVerify{kAta8Features, 1};
inline constexpr Flag kWriteUncorrectable{kAta8Features, 2};
inline constexpr Flag kSegmentedMicrocode{kAta8Features, 4};
inline constexpr Flag kSctSupported{206, 0};

namespace layout_check {
constexpr bool Fits(Flag f) { return f.word < kWordCount && f.bit < 16; }
constexpr bool Fits(Byte b) { return b.word < kWordCount; }
constexpr bool Fits(Run r) { return r.count > 0 && r.first + r.count <= kWordCount; }
constexpr bool Apart(Run a, Run b) { return a.first + a.count <= b.first || b.first + b.count <= a.first; }
static_assert(Fits(kSerial) && Fits(kFirmware) && Fits(kModel) && Fits(kLba28Capacity) && Fits(kLba48Capacity));
static_assert(Apart(kSerial, kFirmware) && Apart(kFirmware, kModel) && Apart(kSerial, kModel));
static_assert(kLba28Capacity.count == 2 && kLba48Capacity.count == 4, "32- and 64-bit numbers");
static_assert(Fits(kSctSupported) && Fits(kSecStatusLevelMax) && Fits(kAamRecommended) && Fits(UdmaSelected(6)));
static_assert(UdmaSelected(kUdmaModeCount - 1).bit < 16);
static_assert(kIntegrity == kWordCount - 1);
}  // namespace layout_check

}  // namespace kvl::identify
