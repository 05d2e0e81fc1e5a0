#pragma once
// Passport files: the 512-byte IDENTIFY block, 256 words each stored low byte first, no header.
#include <filesystem>
#include <string>

#include "base/sector_file.h"
#include "identify/drive_passport.h"

namespace kvl {

// logsFolder / ("Passp_" + filtered (model + "_" + serial) + ".bin").
std::filesystem::path PassportFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                       const std::string& serial);

// Creates or overwrites the file with exactly the 512 bytes. Why it could not be written, empty
// when it was.
std::string SavePassportFile(const std::filesystem::path& path, const IdentifyWords& words);

using PassportLoad = SectorFileLoad;
// Reads the first 512 bytes of a regular file of at least 512 bytes; anything else (a folder, a
// pipe, a device) is refused without waiting on it. `words` is untouched on failure; `reason`
// (when given) gets why.
PassportLoad LoadPassportFile(const std::filesystem::path& path, IdentifyWords& words, std::string* reason = nullptr);

}  // namespace kvl
