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

}  // namespace kvl
