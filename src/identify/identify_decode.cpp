/*
 * Turns a 256-word IDENTIFY block into DrivePassport fields and helper values. DecodeIdentify
 * reads the strings through IdentifyText, takes the sector count from the 48-bit or the 28-bit
 * words, and sets the feature and security flags. The vendor code comes from the decoded model.
 */
#include "identify/identify_decode.h"

#include <cctype>

#include "base/lba_math.h"

namespace kvl {

std::string IdentifyText(const IdentifyWords& w, int first, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = first; i < first + count; ++i) {
        // Each word holds two characters, high byte first, so the pair is taken in that order;
        // bytes outside 20h-7Ah, control codes included, become spaces.
        for (uint8_t c : {static_cast<uint8_t>(w[i] >> 8), static_cast<uint8_t>(w[i] & 0xFF)}) {
            text.push_back(c < 0x20 || c > 0x7A ? ' ' : static_cast<char>(c));
        }
    }
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    text = text.substr(b, e - b);
    // After leading and trailing blanks are trimmed, an all-blank field yields a single space, the
    // same as DrivePassport's defaults.
    return text.empty() ? " " : text;
}

bool InvalidGeometry(const IdentifyWords& w) {
    using namespace identify;
    return w[kCylinders] == w[kHeads] || w[kHeads] > 4096 || w[kSectorsPerTrack] > 256;
}

uint8_t VendorCodeOf(std::string_view model) {
    std::string upper(model);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr struct {
        const char* text;
        uint8_t code;
    } kTable[] = {{"FUJ", 1},  {"DTLA", 13}, {"IBM", 2},  {"HTS", 2},  {"HDS", 2},  {"MAX", 3},
                  {"SEA", 4},  {"ST", 4},    {"WD", 5},   {"TOSH", 6}, {"HIT", 7},  {"SAMS", 8},
                  {"CONN", 9}, {"LANT", 12}, {"LP AS", 11}, {"QUAN", 10}};
    // The first row found in table order wins, so a model containing both DTLA and IBM gets 13
    // before the IBM row is tried.
    for (const auto& row : kTable) {
        if (upper.find(row.text) != std::string::npos) return row.code;
    }
    return 0;
}

std::string_view VendorRemark(uint8_t vendorCode) {
    switch (vendorCode) {
        case 9: return "Conner?! И где вы только берете эту гадость?";
        case 11: return "Aaaa, подсунули Quantum AS! Ну почему мне?!";
        case 12: return "Aaaa, подсунули Quantum AS, к тому же он дохлый!";
        case 13: return "IBM DTLA. Хм, странно что он еще жив...";
        default: return {};
    }
}

int64_t DecodeIdentify(const IdentifyWords& block, DrivePassport& p) {
    using namespace identify;
    const uint16_t* w = block.data();
    p.Model = IdentifyText(block, kModel);
    p.Firmware = IdentifyText(block, kFirmware);
    p.Serial = IdentifyText(block, kSerial);

    p.LbaSupported = kLbaSupported.In(w);
    p.Lba48Supported = kLba48Supported.In(w);
    p.SataDevice = w[kSataCapabilities] != 0;
    // The result is 0 without LBA support, and p.MaxLba then keeps its previous value.
    int64_t result = 0;
    p.Lba48SizeInvalid = false;
    if (p.LbaSupported) {
        const uint64_t size48 = kLba48Capacity.Number(w);
        // A 48-bit count above kMaxDriveSectors is flagged, and the 28-bit words are used instead.
        p.Lba48SizeInvalid = p.Lba48Supported && size48 > static_cast<uint64_t>(kMaxDriveSectors);
        p.MaxLba = static_cast<int64_t>(p.Lba48Supported && !p.Lba48SizeInvalid ? size48 : kLba28Capacity.Number(w));
        result = p.MaxLba;
    }

    p.SmartSupported = kSmartSupported.In(w);
    // SmartEnabled, AamValue and ApmValue change only when their feature is supported; otherwise
    // they keep the value of the previous decode.
    if (p.SmartSupported) p.SmartEnabled = kSmartEnabled.In(w);
    p.LookAheadOn = kLookAheadOn.In(w);
    p.WriteCacheOn = kWriteCacheOn.In(w);
    p.AamSupported = kAamSupported.In(w);
    if (p.AamSupported) p.AamValue = kAamLevel.In(w);
    p.ApmSupported = kApmSupported.In(w);
    if (p.ApmSupported) p.ApmValue = kApmLevel.In(w);
    p.DmaSupported = kDmaSupported.In(w);
    p.UdmaMode = 0;
    if (p.DmaSupported) {
        // Modes are tried upwards, so the highest supported one stays; if none above mode 0 is
        // supported, UdmaMode stays 0.
        for (int n = 1; n < kUdmaModeCount; ++n) {
            if (UdmaSupported(n).In(w)) p.UdmaMode = static_cast<uint8_t>(n);
        }
    }

    p.SecuritySupported = kSecStatusSupported.In(w);
    p.SecurityEnabled = kSecStatusEnabled.In(w);
    p.SecurityLocked = p.SecurityEnabled && kSecStatusLocked.In(w);
    // Frozen and count-expired are reset on each decode, but SecurityLevelMax and EraseMinutes
    // keep their previous values when their branch is skipped.
    p.SecurityFrozen = false;
    p.SecurityCountExpired = false;
    if (p.SecuritySupported) {
        p.SecurityFrozen = kSecStatusFrozen.In(w);
        // EraseMinutes is the word doubled; for example, 30 gives 60.
        p.EraseMinutes = w[kEraseTime] * 2;
    }
    if (p.SecurityEnabled) {
        p.SecurityCountExpired = kSecStatusCountExpired.In(w);
        p.SecurityLevelMax = kSecStatusLevelMax.In(w);
    }
    p.VendorCode = VendorCodeOf(p.Model);
    return result;
}

}  // namespace kvl
