#include "identify/passport_file.h"

#include <fstream>

#include "base/file_name_filter.h"

namespace kvl {

std::filesystem::path PassportFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                       const std::string& serial) {
    return logsFolder / ("Passp_" + FilterFileName(model + "_" + serial) + ".bin");
}

bool SavePassportFile(const std::filesystem::path& path, const IdentifyWords& words) {
    char bytes[512];
    for (size_t i = 0; i < 256; ++i) {
        bytes[2 * i] = static_cast<char>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes, sizeof bytes);
    out.close();
    return static_cast<bool>(out);
}

PassportLoad LoadPassportFile(const std::filesystem::path& path, IdentifyWords& words) {
    // Opening a pipe or a device can wait for good (a FIFO without a writer, a tape, a terminal).
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (ec || type == std::filesystem::file_type::not_found) return PassportLoad::CannotOpen;
    if (type != std::filesystem::file_type::regular) return PassportLoad::NotAFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return PassportLoad::CannotOpen;
    unsigned char bytes[512];
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (in.gcount() < static_cast<std::streamsize>(sizeof bytes)) return PassportLoad::TooShort;
    for (size_t i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return PassportLoad::Ok;
}

}  // namespace kvl
