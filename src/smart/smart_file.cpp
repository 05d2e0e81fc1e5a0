#include "smart/smart_file.h"

#include <fstream>

#include "base/file_name_filter.h"

namespace kvl {

std::filesystem::path SmartFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                    const std::string& serial) {
    return logsFolder / ("SMART_" + FilterFileName(model + "_" + serial) + ".bin");
}

bool SaveSmartFile(const std::filesystem::path& path, const SmartSector& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

SmartLoad LoadSmartFile(const std::filesystem::path& path, SmartSector& data) {
    // Opening a pipe or a device can wait for good (a FIFO without a writer, a terminal).
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (ec || type == std::filesystem::file_type::not_found) return SmartLoad::CannotOpen;
    if (type != std::filesystem::file_type::regular) return SmartLoad::NotAFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SmartLoad::CannotOpen;
    SmartSector bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() < static_cast<std::streamsize>(bytes.size())) return SmartLoad::TooShort;
    std::fill(bytes.begin() + smart::kDecodedBytes, bytes.end(), uint8_t{0});
    data = bytes;
    return SmartLoad::Ok;
}

}  // namespace kvl
