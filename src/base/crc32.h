#pragma once
// The CRC-32 of zlib, PNG and the GUID partition table (polynomial EDB88320h, reflected).
#include <cstddef>
#include <cstdint>

namespace kvl {

// `crc` is the value of the bytes before these (0 to start).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace kvl
