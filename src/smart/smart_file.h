#pragma once
// S.M.A.R.T. files: the 512 bytes of the data sector as read, no header. Thresholds are not saved.
#include <filesystem>
#include <string>

#include "base/sector_file.h"
#include "smart/smart_decode.h"

namespace kvl {

// logsFolder / ("SMART_" + filtered (model + "_" + serial) + ".bin").
std::filesystem::path SmartFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                    const std::string& serial);

// Creates or overwrites the file with exactly the 512 bytes. Why it could not be written, empty
// when it was.
std::string SaveSmartFile(const std::filesystem::path& path, const SmartSector& data);

using SmartLoad = SectorFileLoad;
// Loads the first 402 bytes (every field the decode reads) of a regular file of at least 512
// bytes into `data`; the rest of `data` is cleared. A folder, a pipe or a device is refused
// without waiting on it. `data` is untouched on failure; `reason` (when given) gets why.
SmartLoad LoadSmartFile(const std::filesystem::path& path, SmartSector& data, std::string* reason = nullptr);

}  // namespace kvl
