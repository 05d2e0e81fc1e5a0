/*
 * Builds the per-drive S.M.A.R.T. file path and saves or loads its raw sector through the shared
 * sector-file helpers.
 */
#include "smart/smart_file.h"

#include <algorithm>

#include "base/file_name_filter.h"

namespace kvl {

std::filesystem::path SmartFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                    const std::string& serial) {
    return logsFolder / ("SMART_" + FilterFileName(model + "_" + serial) + ".bin");
}

std::string SaveSmartFile(const std::filesystem::path& path, const SmartSector& data) { return SaveSectorFile(path, data); }

SmartLoad LoadSmartFile(const std::filesystem::path& path, SmartSector& data, std::string* reason) {
    // Loaded into a scratch copy so `data` changes only when the load succeeds.
    SmartSector bytes{};
    const SmartLoad load = LoadSectorFile(path, bytes, reason);
    if (load != SmartLoad::Ok) return load;
    // Zeroes every byte from smart::kDecodedBytes on, whatever the file held there.
    std::fill(bytes.begin() + smart::kDecodedBytes, bytes.end(), uint8_t{0});
    data = bytes;
    return load;
}

}  // namespace kvl
