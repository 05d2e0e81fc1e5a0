#pragma once
// What the passport list, the status panes and the clipboard show of a decoded passport.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/colours.h"
#include "identify/drive_passport.h"
#include "identify/identify_decode.h"

namespace kvl {

struct PassportRow {
    std::string label;
    std::string value;
    std::string remark;
    bool operator==(const PassportRow&) const = default;
};

// The rows of the passport list in order. `real` is set when the full-passport step found a
// native size above MaxLba (the "**Real:" row).
std::vector<PassportRow> BuildPassportRows(const IdentifyWords& w, const DrivePassport& p,
                                           const PassportProbes& probes, bool real);

// "Minimum" (80h), "Maximum" (FEh), "Enabled" (81h..FFh), "Disabled" (00h..7Fh).
std::string LevelClass(uint8_t level);
// The value and remark of the "Security:" row.
PassportRow SecurityRow(uint16_t word128, const DrivePassport& p);

// Colours (RGB).
namespace rgb {
inline constexpr uint32_t kListBackground = 0xFEFBE7, kLedGrey = 0x9F9F9F;
}

// The font colour of one cell of the passport list (column 0 hidden, 1 label, 2 value,
// 3 remark); nothing (the list's navy font) when colouring is disabled.
std::optional<uint32_t> PassportCellColour(int row, int column, const PassportRow& r, bool disableColour);

// The four status panes at the top of the window.
struct PassportPanes {
    std::string hdPn1 = "Press 'Passport' to init drive";
    std::string hdPn2, hdPn3, hdPn4;
    bool operator==(const PassportPanes&) const = default;
};
PassportPanes PanesFor(const DrivePassport& p);
PassportPanes FailedPanes();

// The list as plain text, one line per row. Up to four columns (the passport): label padded
// left to 10, a blank, value padded right to 27, remark padded right to 9. More columns (the
// PCI table, texts of columns 1..5): padded right to 8, 14, 8, 6, 6 with a blank after the
// first, third and fourth. Padding never cuts a text.
std::string ListClipboardText(const std::vector<std::vector<std::string>>& rows, int columnCount);
std::string PassportClipboardText(const std::vector<PassportRow>& rows);

}  // namespace kvl
