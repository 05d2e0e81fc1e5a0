#pragma once
// IDENTIFY blocks for the passport tests.
#include <cstdint>
#include <string>

#include "identify/drive_passport.h"

namespace kvl::test {

// Builds IDENTIFY blocks for tests: text fields are stored with each word's two characters
// swapped, as a drive does.
inline void PutText(IdentifyWords& w, int first, int count, const char* text) {
    std::string s(text);
    s.resize(static_cast<size_t>(count) * 2, ' ');
    for (int i = 0; i < count; ++i) {
        w[first + i] = static_cast<uint16_t>((static_cast<uint8_t>(s[2 * i]) << 8) | static_cast<uint8_t>(s[2 * i + 1]));
    }
}

// A plausible 48-bit UDMA-5 drive with S.M.A.R.T., AAM, HPA and security supported.
inline IdentifyWords SampleIdentify() {
    IdentifyWords w{};
    w[1] = 16383; w[3] = 16; w[6] = 63;
    PutText(w, 10, 10, "  SN0001");
    PutText(w, 23, 4, "FW1.0");
    PutText(w, 27, 20, "KORVELIN TEST DRIVE");
    w[21] = 16384;
    w[49] = (1 << 9) | (1 << 8);
    w[60] = 0xFFFF; w[61] = 0x0FFF;
    w[76] = 0x0106;
    w[82] = (1 << 0) | (1 << 10);
    w[83] = (1 << 10) | (1 << 9) | (1 << 3);
    w[84] = 0x0003;
    w[85] = (1 << 0) | (1 << 5) | (1 << 6);
    w[88] = 0x003F;
    w[89] = 30;
    w[91] = 0x00FE;
    w[94] = 0x8080;
    w[100] = 0x5000; w[101] = 0x0950;  // 156258304 sectors
    w[128] = 0x0001;
    return w;
}

}  // namespace kvl::test
