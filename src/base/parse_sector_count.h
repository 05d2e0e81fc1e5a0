#pragma once
// The size syntax of the LBA and size boxes: a number with an optional binary unit
// ("K" 2 sectors, "M" 2048, "G" 2097152, "T" 2147483648) or "%" of the drive's size; a
// trailing "B" is ignored and every character that is not a digit is skipped.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvl {

// The sector count a text stands for; an empty text or one without digits gives 0.
// nullopt when the number (or the number times its unit) does not fit a signed 64-bit count:
// such a text must be refused, never wrapped.
std::optional<int64_t> ParseSectorCount(std::string_view text, int64_t maxLba);

// A size as typed on a command line: digits, then nothing, a unit (K, M, G, T, each with an
// optional B) or "%". The boxes' rule above skips any other character; typed on a command line
// such a text ("-1", "1.5G", "abc1") is more likely a slip than what was meant.
bool SizeTextWellFormed(std::string_view text);

}  // namespace kvl
