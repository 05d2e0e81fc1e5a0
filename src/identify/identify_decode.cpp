#include "identify/identify_decode.h"

#include <cctype>

namespace kvl {

std::string IdentifyText(const IdentifyWords& w, int first, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = first; i < first + count; ++i) {
        for (uint8_t c : {static_cast<uint8_t>(w[i] >> 8), static_cast<uint8_t>(w[i] & 0xFF)}) {
            text.push_back(c < 0x20 || c > 0x7A ? ' ' : static_cast<char>(c));
        }
    }
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    text = text.substr(b, e - b);
    return text.empty() ? " " : text;
}

bool InvalidGeometry(const IdentifyWords& w) { return w[1] == w[3] || w[3] > 4096 || w[6] > 256; }

uint8_t VendorCodeOf(std::string_view model) {
    std::string upper(model);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr struct {
        const char* text;
        uint8_t code;
    } kTable[] = {{"FUJ", 1},  {"DTLA", 13}, {"IBM", 2},  {"HTS", 2},  {"HDS", 2},  {"MAX", 3},
                  {"SEA", 4},  {"ST", 4},    {"WD", 5},   {"TOSH", 6}, {"HIT", 7},  {"SAMS", 8},
                  {"CONN", 9}, {"LANT", 12}, {"LP AS", 11}, {"QUAN", 10}};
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

int64_t DecodeIdentify(const IdentifyWords& w, DrivePassport& p) {
    p.Model = IdentifyText(w, 27, 20);
    p.Firmware = IdentifyText(w, 23, 4);
    p.Serial = IdentifyText(w, 10, 10);

    p.LbaSupported = Bit(w[49], 9);
    p.Lba48Supported = Bit(w[83], 10);
    p.SataDevice = w[76] != 0;
    int64_t result = 0;
    if (p.LbaSupported) {
        if (p.Lba48Supported) {
            uint64_t v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 16) | w[100 + i];
            p.MaxLba = static_cast<int64_t>(v);
        } else {
            p.MaxLba = static_cast<int64_t>(uint32_t{w[60]} | (uint32_t{w[61]} << 16));
        }
        result = p.MaxLba;
    }

    p.SmartSupported = Bit(w[82], 0);
    if (p.SmartSupported) p.SmartEnabled = Bit(w[85], 0);
    p.LookAheadOn = Bit(w[85], 6);
    p.WriteCacheOn = Bit(w[85], 5);
    p.AamSupported = Bit(w[83], 9);
    if (p.AamSupported) p.AamValue = static_cast<uint8_t>(w[94] & 0xFF);
    p.ApmSupported = Bit(w[83], 3);
    if (p.ApmSupported) p.ApmValue = static_cast<uint8_t>(w[91] & 0xFF);
    p.DmaSupported = Bit(w[49], 8);
    p.UdmaMode = 0;
    if (p.DmaSupported) {
        for (int n = 1; n <= 6; ++n) {
            if (Bit(w[88], n)) p.UdmaMode = static_cast<uint8_t>(n);
        }
    }

    const uint16_t sec = w[128];
    p.SecuritySupported = Bit(sec, 0);
    p.SecurityEnabled = Bit(sec, 1);
    p.SecurityLocked = p.SecurityEnabled && Bit(sec, 2);
    p.SecurityFrozen = false;
    p.SecurityCountExpired = false;
    if (p.SecuritySupported) {
        p.SecurityFrozen = Bit(sec, 3);
        p.EraseMinutes = w[89] * 2;
    }
    if (p.SecurityEnabled) {
        p.SecurityCountExpired = Bit(sec, 4);
        p.SecurityLevelMax = Bit(sec, 8);
    }
    p.VendorCode = VendorCodeOf(p.Model);
    return result;
}

}  // namespace kvl
