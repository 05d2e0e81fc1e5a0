/*
 * Turns box text into a sector count: blanks are trimmed, the unit is read from the last character
 * (or the one before a final B), every digit is gathered wherever it stands, and the number is
 * scaled by the unit.
 */
#include "base/parse_sector_count.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kvl {

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
}  // namespace

std::optional<int64_t> ParseSectorCount(std::string_view text, int64_t maxLba) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return 0;

    char unit = text.back();
    // For example "1.5GB" takes unit G and digits 15, giving 15 * 2097152 = 31457280 sectors.
    if ((unit == 'B' || unit == 'b') && text.size() > 1) unit = text[text.size() - 2];

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        const int digit = c - '0';
        // Checked before multiplying, so number * 10 + digit never passes the int64 maximum.
        if (number > (kMax - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }

    int64_t factor = 1;
    switch (unit) {
        case '%': {
            const double v = std::nearbyint(static_cast<double>(maxLba) * static_cast<double>(number) / 100.0);
            // The percentage is worked out in double and rounded: "50%" of 1000 gives 500. A
            // result outside the int64 range is refused rather than converted.
            if (!(v < 9223372036854775807.0) || v < -9223372036854775807.0) return std::nullopt;
            return static_cast<int64_t>(v);
        }
        case 'K': case 'k': factor = 2; break;
        case 'M': case 'm': factor = 2048; break;
        case 'G': case 'g': factor = 2097152; break;
        case 'T': case 't': factor = 2147483648LL; break;
        default: break;
    }
    if (number > kMax / factor) return std::nullopt;
    return number * factor;
}

bool SizeTextWellFormed(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 0) return false;
    // Digits must lead: "-1" fails at once, and "1.5G" leaves ".5G" as its unit, which fails
    // below.
    std::string_view unit = text.substr(i);
    if (unit == "%") return true;
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
    return unit.empty() || (unit.size() == 1 && std::strchr("KkMmGgTt", unit[0]) != nullptr);
}

}  // namespace kvl
