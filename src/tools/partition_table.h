#pragma once
// The on-disk layouts the partition viewer reads: the PC partition table of a boot record and
// the GUID partition table (header and entries), decoded from plain sector bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/crc32.h"

namespace kvl {

constexpr size_t kSectorBytes = 512;
using SectorBytes = std::array<uint8_t, kSectorBytes>;

// One 16-byte entry of a boot record's table (four of them from byte 446).
struct PartitionEntry {
    uint8_t boot = 0;   // 80h active, 00h not, anything else unknown
    uint8_t type = 0;
    uint32_t first = 0;  // first sector, relative to the table's base
    uint32_t count = 0;  // number of sectors
};
constexpr size_t kPartitionEntryOffsets[4] = {446, 462, 478, 494};
constexpr uint8_t kGptProtectiveType = 0xEE;

PartitionEntry DecodePartitionEntry(const SectorBytes& sector, size_t offset);

// The system column's name of a type byte: the table's name or "Unkn " + two hexadecimal digits.
std::string PartitionTypeName(uint8_t type);
inline bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }

// The volume label of a partition's first sector as the Name column shows it: the FAT32 label
// field first, the FAT12/16 one otherwise, " -" when neither holds one.
std::string VolumeLabel(const SectorBytes& firstSector);

// A GUID as text, the first three fields little-endian on disk: "C12A7328-F81F-11D2-BA4B-00A0C93EC93B".
using Guid = std::array<uint8_t, 16>;
std::string GuidText(const Guid& g);
bool GuidIsZero(const Guid& g);
// The common partition types' names; empty for any other GUID.
std::string GptTypeName(const Guid& type);

// The header of a GUID partition table (at LBA 1, its backup at the disk's last LBA).
struct GptHeader {
    uint32_t headerSize = 0;
    uint32_t headerCrc = 0;
    uint64_t myLba = 0;
    uint64_t alternateLba = 0;
    uint64_t firstUsable = 0;
    uint64_t lastUsable = 0;
    Guid diskGuid{};
    uint64_t entriesLba = 0;
    uint32_t entryCount = 0;
    uint32_t entrySize = 0;
    uint32_t entriesCrc = 0;
};

// The header's layout checked: the signature, its size and its CRC; what is wrong, or empty.
std::string CheckGptHeader(const SectorBytes& sector, GptHeader& out);

// One entry of the table (`entrySize` bytes; the fields used lie in the first 128).
struct GptEntry {
    Guid type{};
    Guid unique{};
    uint64_t first = 0, last = 0;
    uint64_t attributes = 0;
    std::string name;  // the UTF-16 name field as UTF-8
};
GptEntry DecodeGptEntry(const uint8_t* bytes);

}  // namespace kvl
