#pragma once
// A sector count as a short size text: "kb" below 20479 sectors, "Mb" below 20479999, else "Gb"
// (2, 2048 and 2048000 sectors per unit; the remainder is dropped).
// Mode 0: number, a blank and the unit, with "~" before a Gb number ("~9 Gb").
// Mode 1: the number alone, "~" kept for Gb. Mode 2 and above: the number alone.
#include <cstdint>
#include <string>

namespace kvl {

std::string SizeText(uint8_t mode, int64_t sectors);

}  // namespace kvl
