#include "base/sector_file.h"

#include <fstream>

namespace kvl {

bool SaveSectorFile(const std::filesystem::path& path, const SectorBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

SectorFileLoad LoadSectorFile(const std::filesystem::path& path, SectorBytes& bytes) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (ec || type == std::filesystem::file_type::not_found) return SectorFileLoad::CannotOpen;
    if (type != std::filesystem::file_type::regular) return SectorFileLoad::NotAFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SectorFileLoad::CannotOpen;
    SectorBytes read{};
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    if (in.gcount() < static_cast<std::streamsize>(read.size())) return SectorFileLoad::TooShort;
    bytes = read;
    return SectorFileLoad::Ok;
}

}  // namespace kvl
