/*
 * Turns a raw 512-byte S.M.A.R.T. data sector and its thresholds sector into everything the
 * attribute list and the test list show. DecodeSmartSectors copies both sectors and decodes the
 * attribute table entry by entry: DecodeAttribute names each entry from kNames, masks its raw
 * bytes and builds its text and health bullets. It then derives each cell's colour, the five test
 * rows from the status bytes, the meter and the clipboard text. Every function reads only its
 * arguments and the constant tables. The padding helpers count UTF-8 characters, so the multi-byte
 * bullets and degree sign still line up.
 */
#include "smart/smart_decode.h"

#include <algorithm>

#include "base/colours.h"

namespace kvl {

namespace {

// One name for an attribute ID. A row with vendor 0 matches any vendor code, and a nonzero vendor
// matches only that code.
struct NameRow {
    uint8_t id;
    const char* name;
    uint8_t vendor = 0;  // 0: every vendor
};

// A vendor's row comes before the general row of the same ID.
constexpr NameRow kNames[] = {
    {1, "Raw read error rate"},
    {2, "Throughput perfomance"},
    {3, "Spin-up time"},
    {4, "Number of spin-up times"},
    {5, "Reallocated sector count"},
    {6, "Read channel margin"},
    {7, "Seek error rate"},
    {8, "Seek time perfomance"},
    {9, "Power-on time"},
    {10, "Spin-up retries"},
    {11, "Recalibration retries"},
    {12, "Start/stop count"},
    {13, "Soft read error rate"},
    {99, "Average FHC"},
    {100, "Max Neg FHC"},
    {101, "Max Pos FHC"},
    {184, "End to End Error"},
    {187, "Reported UNC Error"},
    {188, "Command Timeout"},
    {189, "High Fly Writes"},
    {190, "Airflow Temperature"},
    {191, "G-SENSOR shock counter"},
    {192, "Emergency retract cycles", kVendorFujitsu},
    {192, "Power-off retract count"},
    {193, "Load/unload cycle count"},
    {194, "HDA Temperature"},
    {195, "ECC on the fly count", kVendorFujitsu},
    {195, "Hardware ECC recovered"},
    {196, "Reallocated event count"},
    {197, "Current pending sectors"},
    {198, "Offline scan UNC sectors"},
    {199, "Ultra DMA CRC errors"},
    {200, "Multi zone error rate", kVendorWd},
    {200, "Write error rate"},
    {201, "Detected TA count", kVendorFujitsu},
    {201, "Off-track errors count"},
    {202, "TA counter increased", kVendorFujitsu},
    {202, "DAM errors count"},
    {203, "Run out cancel", kVendorFujitsu},
    {203, "ECC Errors count"},
    {204, "Shock count write opern", kVendorFujitsu},
    {204, "Corrections Count"},
    {205, "Shock rate write opern", kVendorFujitsu},
    {205, "TA Errors count"},
    {206, "Flying height", kVendorFujitsu},
    {206, "Calibration Time"},
    {207, "Spin Current (?)"},
    {208, "Spin buzzes count"},
    {209, "Offline seek perfomance"},
    {210, "Vibration During Write"},
    {211, "Vibration During Read"},
    {212, "Shock During Write"},
    {220, "Disk shift"},
    {221, "G-SENSOR shock counter"},
    {222, "Loaded hours"},
    {223, "Load retry count"},
    {224, "Load friction"},
    {225, "Load cycle count"},
    {226, "Load-in time"},
    {227, "Torque amplification"},
    {228, "Power-off retract count"},
    {229, "Fly height measurement"},
    {230, "GMR head amplitude"},
    {231, "HDA Temperature"},
    {240, "Head flying hours"},
    {250, "Read error retry rate"},
    {254, "G-SENSOR shock counter"},
};

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx). For
// example, the three bytes of kBullet count as 1.
size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

// The health bullet and the degree sign, in UTF-8.
constexpr const char* kBullet = "\xE2\x80\xA2";
constexpr const char* kDegree = "\xC2\xB0";

}  // namespace

// The first row with a matching ID and a matching vendor wins. Vendor rows must therefore stay
// ahead of the general row. For example, 195 with kVendorFujitsu gives "ECC on the fly count", and
// 195 with any other code gives "Hardware ECC recovered". An ID with no row gets the fallback
// text.
std::string_view AttributeName(uint8_t id, uint8_t vendorCode) {
    for (const NameRow& r : kNames) {
        if (r.id == id && (r.vendor == 0 || r.vendor == vendorCode)) return r.name;
    }
    return "unknown attribut";
}

// This is the two's-complement reading of the byte. For example, 0xFB gives 128 - 0x7B = 5, shown
// as "-5", and 0x80 gives "-128".
std::string SignedByteText(uint8_t b) {
    if (b < 0x80) return std::to_string(b);
    return "-" + std::to_string(128 - (b & 0x7F));
}

bool IsTemperatureAttribute(uint8_t id) { return id == 190 || id == 194 || id == 231; }

// Builds a little-endian number from raw bytes 0-3, so bytes 4-5 never count. For example, a 194
// entry with raw bytes 23 00 1E 00 gives v = 0x001E0023, masked to 0x23 = 35. The reallocated and
// pending counters keep 16 bits, and the temperatures and shock counters keep 8.
uint32_t MaskedRaw(uint8_t id, const uint8_t raw[6]) {
    const uint32_t v = raw[0] | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 | uint32_t{raw[3]} << 24;
    switch (id) {
        case 5: case 196: case 197: case 198: return v & 0xFFFF;
        case 191: case 221: case 190: case 194: case 231: return v & 0xFF;
        default: return v;
    }
}

// `e` points at a 12-byte table entry: the ID, two flag bytes, value, worst and six raw bytes from
// e[5]. Bit 0 of the first flag byte marks pre-failure. raw48 is built from e[10] down to e[5], so
// e[5] ends up as the lowest byte.
SmartAttributeRow DecodeAttribute(const uint8_t* e, uint8_t threshold, uint8_t vendorCode) {
    SmartAttributeRow r;
    r.id = e[0];
    r.flags = static_cast<uint16_t>(e[1] | e[2] << 8);
    r.preFailure = (e[1] & 0x01) != 0;
    r.value = e[3];
    r.worst = e[4];
    r.threshold = threshold;
    for (int k = 5; k >= 0; --k) r.raw48 = r.raw48 << 8 | e[5 + k];
    r.raw = MaskedRaw(r.id, e + 5);
    r.name = AttributeName(r.id, vendorCode);
    const bool temperature = IsTemperatureAttribute(r.id);
    r.rawText = temperature ? SignedByteText(static_cast<uint8_t>(r.raw)) + kDegree + "C" : std::to_string(r.raw);
    // Health is value capped at 100, divided by 20: 100 gives 5 bullets, 99 gives 4 and 19 gives
    // 0. Temperature attributes always get 90, which is 4 bullets, because their value is not a
    // health figure.
    const int h = std::min(100, temperature ? 90 : int{r.value});
    r.bullets = h / 20;
    r.health = " ";
    for (int i = 0; i < r.bullets; ++i) r.health += kBullet;
    return r;
}

// The thresholds sector is read with the data sector's layout: a threshold is the byte after the
// ID in the entry at the same position.
std::vector<SmartAttributeRow> DecodeAttributes(const SmartSector& data, const SmartSector& thresholds,
                                                uint8_t vendorCode) {
    std::vector<SmartAttributeRow> rows;
    for (int i = 0; i < smart::kEntries; ++i) {
        // Entry i starts at 2 + 12*i. The 30 entries therefore end at byte 362, where
        // kOfflineStatus begins.
        const size_t at = static_cast<size_t>(smart::kFirstEntry + smart::kEntrySize * i);
        // An ID of 0 ends the table, so entries after a gap are never shown.
        if (data[at] == 0) break;
        rows.push_back(DecodeAttribute(&data[at], thresholds[at + 1], vendorCode));
    }
    return rows;
}

// Most codes give the same text with or without bit 7 set. 0x03 has no bit-7 twin and falls to
// "Unknown status" as 0x83.
std::string_view OfflineStatusText(uint8_t s) {
    switch (s) {
        case 0x00: case 0x80: return "Off-line data collection activity was never started";
        case 0x02: case 0x82: return "Off-line data collection activity was completed without error";
        case 0x03: return "ReservedOff-line activity in progress!";
        case 0x04: case 0x84: return "Off-line data collection was suspended by command from host";
        case 0x05: case 0x85: return "Off-line data collection was aborted by command from host";
        case 0x06: case 0x86: return "Off-line data collection was aborted by device with a fatal error!";
        default: return "Unknown status";
    }
}

// Green is the default, so 0x02, 0x82 and every code not listed are all green.
uint32_t OfflineStatusColour(uint8_t s) {
    switch (s) {
        case 0x00: case 0x80: return rgb::kGrey;
        case 0x03: return smart::kOrange;
        case 0x04: case 0x84: case 0x05: case 0x85: return rgb::kPurple;
        case 0x06: case 0x86: return rgb::kRed;
        default: return rgb::kGreen;
    }
}

// `n` is the upper nibble of the self-test status byte. Every nibble not listed, 7 to 14, gets the
// read-element text.
std::string_view SelfTestStatusText(uint8_t n) {
    switch (n) {
        case 0: return "The previous self-test routine completed without error or no self-test has ever been run";
        case 1: return "The self-test routine was aborted by the host";
        case 2: return "The self-test routine was interrupted by the host with a hardware or software reset";
        case 3:
            return "A fatal error or unknown test error occurred while the device was executing its "
                   "self-testroutineand the device was unable to complete the self-test routine";
        case 4:
            return "The previous self-test completed having a test element that failed and the test element that "
                   "failed is not known";
        case 5: return "The previous self-test completed having the electrical element of the test failed";
        case 6: return "The previous self-test completed having the servo (and/or seek) test element of the test failed";
        case 15: return "Self-test routine in progress !!!";
        default: return "The previous self-test completed having the read element of the test failed";
    }
}

// Red covers 3 to 14, including the fatal and failed-element nibbles.
uint32_t SelfTestStatusColour(uint8_t n) {
    switch (n) {
        case 0: return rgb::kGreen;
        case 1: return rgb::kPurple;
        case 2: return rgb::kBlue;
        case 15: return smart::kOrange;
        default: return rgb::kRed;
    }
}

// Rows 0-2 are fixed timing figures in navy. Rows 3 and 4 carry the status colours that
// TestCellColour looks up. The off-line seconds are a little-endian 16-bit field at 364-365. For
// example, an off-line status of 0x82 is shown as "82h".
SmartTestRows BuildTestRows(const SmartSector& d) {
    static const char kHex[] = "0123456789ABCDEF";
    const uint8_t offline = d[smart::kOfflineStatus];
    const uint8_t selfTest = static_cast<uint8_t>(d[smart::kSelfTestStatus] >> 4);
    const unsigned seconds = d[smart::kOfflineSeconds] | d[smart::kOfflineSeconds + 1] << 8;
    return {{
        {"Total time in seconds to complete off-line data collection activity", std::to_string(seconds),
         rgb::kNavy},
        {"Short self-test routine recommended polling time (in minutes)", std::to_string(d[smart::kShortMinutes]),
         rgb::kNavy},
        {"Extended self-test routine recommended polling time (in minutes)",
         std::to_string(d[smart::kExtendedMinutes]), rgb::kNavy},
        {std::string(OfflineStatusText(offline)), std::string{kHex[offline >> 4], kHex[offline & 0xF], 'h'},
         OfflineStatusColour(offline)},
        {std::string(SelfTestStatusText(selfTest)), std::to_string(selfTest), SelfTestStatusColour(selfTest)},
    }};
}

// The low nibble is the remaining part of the self-test in tenths. A nibble of 0 or above 10 is
// treated as 10, so the meter shows 0. For example, 3 remaining gives a meter of 7.
int MeterPosition(uint8_t selfTestStatus) {
    int r = selfTestStatus & 0x0F;
    if (r == 0 || r > 10) r = 10;
    return 10 - r;
}

// A row with ID 0 gets no colour in columns 2, 6 and 7, nor does any column outside 1..7. In
// column 6, the listed counters are green only while their masked raw value is 0, and red
// otherwise.
std::optional<uint32_t> AttributeCellColour(const SmartAttributeRow& row, int column) {
    const uint8_t id = row.id;
    switch (column) {
        case 1: return rgb::kNavy;
        case 2:
            if (id == 0) return std::nullopt;
            if (id == 5 || id == 196 || id == 197 || id == 198) return rgb::kPurple;
            if (IsTemperatureAttribute(id)) return rgb::kBlue;
            return row.preFailure ? rgb::kGreen : rgb::kGrey;
        case 3: return rgb::kTeal;
        case 4: return rgb::kGrey;
        case 5: return smart::kOlive;
        case 6:
            if (id == 0) return std::nullopt;
            if (id == 5 || id == 191 || id == 196 || id == 197 || id == 198 || id == 199)
                return row.raw == 0 ? rgb::kGreen : rgb::kRed;
            if (IsTemperatureAttribute(id)) return rgb::kBlue;
            return smart::kMaroon;
        case 7:
            if (id == 0) return std::nullopt;
            return rgb::kBlack;
        default: return std::nullopt;
    }
}

// Only the text column of rows 3 and 4 takes the status colour from the rows. Column 2 is always
// blue.
uint32_t TestCellColour(const SmartTestRows& rows, int row, int column) {
    if (column == 2) return rgb::kBlue;
    if ((row == 3 || row == 4) && column == 1) return rows[static_cast<size_t>(row)].colour;
    return rgb::kNavy;
}

std::string PreFailureMarker(bool preFailure) { return preFailure ? "\xC2\xA0" : " "; }

// A string already at or beyond the width is returned whole, so a long name can push the rest of
// its line past the ruler.
std::string PadLeftChars(const std::string& s, size_t width) {
    const size_t n = Utf8Length(s);
    return n >= width ? s : std::string(width - n, ' ') + s;
}

std::string PadRightChars(const std::string& s, size_t width) {
    const size_t n = Utf8Length(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

// The column widths are 3 for the ID, 24 for the name, 9/7/7 for value, worst and threshold, and 7
// each for raw and health. Health is a blank plus at most 5 bullets, so it always fits in its 7.
std::string SmartClipboardText(const std::vector<SmartAttributeRow>& rows) {
    const std::string ruler(70, '-');
    std::string text = ruler + "\n" + "  ID      Name                   Value  Worst  Tresh     Raw    Health\n" + ruler +
                       "\n";
    for (const SmartAttributeRow& r : rows) {
        text += PadLeftChars(std::to_string(r.id), 3) + " " + PadRightChars(r.name, 24) +
                PadLeftChars(std::to_string(r.value), 9) + PadLeftChars(std::to_string(r.worst), 7) +
                PadLeftChars(std::to_string(r.threshold), 7) + "  " + PadLeftChars(r.rawText, 7) + "  " +
                PadLeftChars(r.health, 7) + "\n";
    }
    return text;
}

// Reads exactly 512 bytes through each pointer, so the caller must supply that many. Index 0 of
// each rowColours array is left empty and columns 1..7 are filled. The meter uses the status
// byte's low nibble, while BuildTestRows uses its high nibble.
SmartDecoded DecodeSmartSectors(const uint8_t* data512, const uint8_t* thresholds512, uint8_t vendorCode) {
    SmartSector data{}, thresholds{};
    std::copy_n(data512, data.size(), data.begin());
    std::copy_n(thresholds512, thresholds.size(), thresholds.begin());
    SmartDecoded d;
    d.rows = DecodeAttributes(data, thresholds, vendorCode);
    d.rowColours.reserve(d.rows.size());
    for (const SmartAttributeRow& r : d.rows) {
        auto& colours = d.rowColours.emplace_back();
        for (int column = 1; column <= 7; ++column) colours[static_cast<size_t>(column)] = AttributeCellColour(r, column);
    }
    d.tests = BuildTestRows(data);
    d.meter = MeterPosition(data[smart::kSelfTestStatus]);
    d.clipboard = SmartClipboardText(d.rows);
    return d;
}

}  // namespace kvl
