#pragma once
// The S.M.A.R.T. data and thresholds sectors as the two lists show them: attribute rows with
// names, masked raw values and health, the five rows of the test list, the progress meter, the
// cell colours and the clipboard text. Pure functions over the sector bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

using SmartSector = std::array<uint8_t, 512>;

namespace smart {
inline constexpr int kEntries = 30;
inline constexpr int kEntrySize = 12;
inline constexpr int kFirstEntry = 2;
// Bytes of the data sector the decode reads: the table and the test fields end before this.
inline constexpr size_t kDecodedBytes = 402;
inline constexpr size_t kOfflineStatus = 362, kSelfTestStatus = 363, kOfflineSeconds = 364,
                        kShortMinutes = 372, kExtendedMinutes = 373;
// Colours of the lists (RGB) beyond the shared ones.
inline constexpr uint32_t kOrange = 0xFF8000, kOlive = 0x808000, kMaroon = 0x800000,
                          kAttributeBackground = 0xFEFEEF, kTestBackground = 0xF0FFF0;
}  // namespace smart

// The vendor codes that choose other names for some attributes.
inline constexpr uint8_t kVendorFujitsu = 1, kVendorWd = 5;

std::string_view AttributeName(uint8_t id, uint8_t vendorCode);
// Below 80h the byte in decimal; from 80h "-" and 128 - (b AND 7Fh).
std::string SignedByteText(uint8_t b);

// Attributes whose raw byte 0 is a signed temperature.
bool IsTemperatureAttribute(uint8_t id);
// Raw bytes 0-3 as one number, masked by the attribute's ID.
uint32_t MaskedRaw(uint8_t id, const uint8_t raw[6]);

struct SmartAttributeRow {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t value = 0, worst = 0, threshold = 0;
    uint64_t raw48 = 0;   // all six raw bytes
    uint32_t raw = 0;     // after the masking
    bool preFailure = false;
    std::string name;
    std::string rawText;   // the "Raw" column
    int bullets = 0;       // 0..5
    std::string health;    // " " + bullets
    bool operator==(const SmartAttributeRow&) const = default;
};

// The table entry at position i (0..29) with the threshold of the same position.
SmartAttributeRow DecodeAttribute(const uint8_t* entry, uint8_t threshold, uint8_t vendorCode);
// Entries up to the first with ID 0, at most 30.
std::vector<SmartAttributeRow> DecodeAttributes(const SmartSector& data, const SmartSector& thresholds,
                                                uint8_t vendorCode);

struct SmartTestRow {
    std::string text;
    std::string value;
    uint32_t colour = 0;  // of the text column
    bool operator==(const SmartTestRow&) const = default;
};
using SmartTestRows = std::array<SmartTestRow, 5>;
SmartTestRows BuildTestRows(const SmartSector& data);
std::string_view OfflineStatusText(uint8_t status);
uint32_t OfflineStatusColour(uint8_t status);
std::string_view SelfTestStatusText(uint8_t nibble);
uint32_t SelfTestStatusColour(uint8_t nibble);

// The meter (0..10) from the self-test status byte: 10 minus the remaining tenths.
int MeterPosition(uint8_t selfTestStatus);

// Font colour of a cell of the attribute list (columns 1..7); nothing: the list's own font.
std::optional<uint32_t> AttributeCellColour(const SmartAttributeRow& row, int column);
// Font colour of a cell of the test list (row 0..4, column 1 text or 2 value).
uint32_t TestCellColour(const SmartTestRows& rows, int row, int column);

// The pre-failure marker of the hidden last column: a non-breaking space or a blank.
std::string PreFailureMarker(bool preFailure);

// The "Copy ALL to Clipboard" text: ruler, header, ruler and one padded line per row.
std::string SmartClipboardText(const std::vector<SmartAttributeRow>& rows);

// Everything both lists show from one data sector and one thresholds sector (512 bytes each):
// the attribute rows, the test rows, the meter, each cell's colour and the clipboard text.
struct SmartDecoded {
    std::vector<SmartAttributeRow> rows;
    std::vector<std::array<std::optional<uint32_t>, 8>> rowColours;  // columns 1..7 of each row
    SmartTestRows tests;
    int meter = 0;
    std::string clipboard;
};
SmartDecoded DecodeSmartSectors(const uint8_t* data512, const uint8_t* thresholds512, uint8_t vendorCode);

// Pads to a width counted in characters (UTF-8), never cutting.
std::string PadLeftChars(const std::string& s, size_t width);
std::string PadRightChars(const std::string& s, size_t width);

}  // namespace kvl
