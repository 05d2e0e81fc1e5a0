#pragma once
// A file that holds one 512-byte sector as the drive gave it (a passport, a S.M.A.R.T. sector).
#include <array>
#include <cstdint>
#include <filesystem>

namespace kvl {

using SectorBytes = std::array<uint8_t, 512>;

enum class SectorFileLoad { Ok, CannotOpen, TooShort, NotAFile };

// Writes exactly the 512 bytes; false when the file cannot be written whole.
bool SaveSectorFile(const std::filesystem::path& path, const SectorBytes& bytes);
// Reads the first 512 bytes of a regular file of at least 512 bytes; anything else (a folder, a
// pipe, a device) is refused without being opened, since opening one can wait for good.
// `bytes` is untouched on failure.
SectorFileLoad LoadSectorFile(const std::filesystem::path& path, SectorBytes& bytes);

}  // namespace kvl
