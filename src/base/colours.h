#pragma once
// The standard colours the program paints with (RGB), shared by every part of the window.
#include <cstdint>

namespace kvl::rgb {

inline constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kNavy = 0x000080, kBlue = 0x0000FF,
                          kGreen = 0x008000, kLime = 0x00FF00, kRed = 0xFF0000, kPurple = 0x800080,
                          kTeal = 0x008080, kFuchsia = 0xFF00FF, kYellow = 0xFFFF00, kGrey = 0x808080;

}  // namespace kvl::rgb
