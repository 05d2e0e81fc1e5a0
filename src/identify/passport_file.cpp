/*
 * Names, writes and reads passport files, which hold the 256 IDENTIFY words as 512 bytes, low byte
 * first. The byte I/O itself is left to SaveSectorFile and LoadSectorFile.
 */
#include "identify/passport_file.h"

#include "base/file_name_filter.h"

namespace kvl {

std::filesystem::path PassportFilePath(const std::filesystem::path& logsFolder, const std::string& model,
                                       const std::string& serial) {
    // Model and serial are joined before filtering, so the separator passes through the filter
    // too.
    return logsFolder / ("Passp_" + FilterFileName(model + "_" + serial) + ".bin");
}

std::string SavePassportFile(const std::filesystem::path& path, const IdentifyWords& words) {
    SectorBytes bytes;
    for (size_t i = 0; i < 256; ++i) {
        // Example: word 4A31h is stored as the bytes 31h, 4Ah.
        bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return SaveSectorFile(path, bytes);
}

PassportLoad LoadPassportFile(const std::filesystem::path& path, IdentifyWords& words, std::string* reason) {
    SectorBytes bytes;
    const PassportLoad load = LoadSectorFile(path, bytes, reason);
    if (load != PassportLoad::Ok) return load;
    // The words are written only after a successful load, so a failure leaves `words` as it was.
    for (size_t i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return load;
}

}  // namespace kvl
