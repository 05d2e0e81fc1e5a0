#include "base/decimal_size.h"

#include <limits>

namespace kvl {

namespace {

// Bytes as tenths of `unit`, rounded half up, in integers: a double would put 999.95 on either
// side of the half. 10 * (bytes % unit) + unit / 2 stays below 2^64 for units up to 2^60 and 10^18.
uint64_t Tenths(uint64_t bytes, uint64_t unit) {
    return bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
}

std::string Bytes(uint64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

std::string Scaled(uint64_t bytes, uint64_t base, const char* const units[6]) {
    // The smallest unit whose rounded figure stays below `base` (1000.0 or 1024.0).
    uint64_t unit = base;
    int i = 0;
    uint64_t tenths = Tenths(bytes, unit);
    while (i < 5 && tenths >= base * 10) {
        unit *= base;
        ++i;
        tenths = Tenths(bytes, unit);
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[i];
}

}  // namespace

std::string DecimalSize(uint64_t bytes) {
    static const char* const kUnits[6] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    return bytes < 1000 ? Bytes(bytes) : Scaled(bytes, 1000, kUnits);
}

std::string BinarySize(uint64_t bytes) {
    static const char* const kUnits[6] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    return bytes < 1024 ? Bytes(bytes) : Scaled(bytes, 1024, kUnits);
}

std::string DecimalSizeWithBinary(uint64_t bytes) {
    if (bytes < 1000) return Bytes(bytes);
    return DecimalSize(bytes) + " (" + BinarySize(bytes) + ")";
}

uint64_t BytesOfSectors(int64_t sectors) {
    if (sectors <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(sectors);
    return n > std::numeric_limits<uint64_t>::max() / 512 ? std::numeric_limits<uint64_t>::max() : n * 512;
}

}  // namespace kvl
