/*
 * MemoryDisk acts as a drive for the walk. Sectors live in a map, and a sector never written reads
 * as zeros. Sectors at or past the size, or listed as unreadable, fail. The helpers write
 * little-endian fields straight into those sectors. WriteGpt builds the whole entry array first,
 * because both headers carry its CRC. It takes each header's own CRC only after the header's other
 * fields are set.
 */
#pragma once
// Hand-made disks for the partition viewer: sectors in memory, written by helpers that lay out
// boot records, FAT boot sectors and GUID partition tables byte by byte.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/partition_table.h"
#include "tools/partition_viewer.h"

namespace kvl::test {

struct MemoryDisk : SectorSource {
    // Disk size in sectors: reads at or beyond it fail, and WriteGpt puts the backup header at
    // sectors - 1.
    int64_t sectors = 1000000;
    std::map<int64_t, SectorBytes> data;
    std::set<int64_t> unreadable;
    // Counts every Read call, failed ones included, so tests can bound how much a walk reads.
    int reads = 0;

    bool Read(int64_t lba, SectorBytes& out) {
        ++reads;
        if (lba < 0 || lba >= sectors || unreadable.count(lba)) return false;
        auto it = data.find(lba);
        // A sector never written reads as zeros, so an untouched disk has no 55AAh signature at
        // LBA 0.
        if (it == data.end()) out.fill(0);
        else out = it->second;
        return true;
    }
    bool ReadTable(int64_t lba, SectorBytes& out) override { return Read(lba, out); }
    bool ReadFirstSector(int64_t lba, SectorBytes& out) override { return Read(lba, out); }

    // Creates a zeroed sector on first use and returns a reference into the map; std::map keeps
    // such references valid when later sectors are added.
    SectorBytes& At(int64_t lba) {
        auto it = data.find(lba);
        if (it == data.end()) it = data.emplace(lba, SectorBytes{}).first;
        return it->second;
    }
    void Put32(int64_t lba, size_t at, uint32_t v) {
        // Little-endian: 0x12345678 at offset 8 becomes bytes 78h 56h 34h 12h at offsets 8 to 11.
        for (int i = 0; i < 4; ++i) At(lba)[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Put64(int64_t lba, size_t at, uint64_t v) {
        Put32(lba, at, static_cast<uint32_t>(v));
        Put32(lba, at + 4, static_cast<uint32_t>(v >> 32));
    }
    // Entry `slot` (0..3) of the table at `lba`.
    void Entry(int64_t lba, int slot, uint8_t boot, uint8_t type, uint32_t first, uint32_t count) {
        const size_t at = kPartitionEntryOffsets[slot];
        At(lba)[at] = boot;
        At(lba)[at + 4] = type;
        Put32(lba, at + 8, first);
        Put32(lba, at + 12, count);
        // Every entry also sets the 55AAh signature, so a table counts as present once any of its
        // entries is written.
        At(lba)[510] = 0x55;
        At(lba)[511] = 0xAA;
    }
    // A FAT boot sector's volume label: FAT32 at byte 71, FAT12/16 at byte 43.
    void Label(int64_t lba, const std::string& label, bool fat32) {
        std::memcpy(&At(lba)[fat32 ? 71 : 43], label.data(), label.size());
    }
};

// A GUID partition table: the primary header at LBA 1 with its entries at LBA 2, the backup
// entries and header at the end of the disk.
struct GptEntrySpec {
    std::string type;  // a GUID text
    uint64_t first, last;
    std::u16string name;
    uint64_t attributes = 0;
};

// The first field is byte-reversed, the next two are each swapped, and the last two are copied in
// text order, so text starting AABBCCDD gives bytes DDh CCh BBh AAh first.
inline void PutGuid(SectorBytes& s, size_t at, const std::string& text) {
    // "AABBCCDD-EEFF-GGHH-IIJJ-KKLLMMNNOOPP": the first three fields little-endian.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)); };
    const size_t order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 16; ++i) s[at + i] = byte(order[i]);
}

inline void WriteGpt(MemoryDisk& d, const std::vector<GptEntrySpec>& entries, uint32_t count = 128) {
    const uint64_t last = static_cast<uint64_t>(d.sectors - 1);
    const uint64_t arraySectors = count * 128 / 512;
    // Zero-filled, so the slots past the given entries stay empty yet still count in the array
    // CRC.
    std::vector<uint8_t> array(count * 128, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        SectorBytes tmp{};
        PutGuid(tmp, 0, entries[i].type);
        PutGuid(tmp, 16, "01234567-89AB-CDEF-0123-456789ABCDEF");
        std::memcpy(&array[i * 128], tmp.data(), 32);
        for (int k = 0; k < 8; ++k) {
            array[i * 128 + 32 + k] = static_cast<uint8_t>(entries[i].first >> (8 * k));
            array[i * 128 + 40 + k] = static_cast<uint8_t>(entries[i].last >> (8 * k));
            array[i * 128 + 48 + k] = static_cast<uint8_t>(entries[i].attributes >> (8 * k));
        }
        // A name keeps at most 36 UTF-16 units, stored low byte first from offset 56 to the end of
        // the 128-byte entry.
        for (size_t k = 0; k < entries[i].name.size() && k < 36; ++k) {
            array[i * 128 + 56 + 2 * k] = static_cast<uint8_t>(entries[i].name[k]);
            array[i * 128 + 57 + 2 * k] = static_cast<uint8_t>(entries[i].name[k] >> 8);
        }
    }
    const uint32_t arrayCrc = Crc32(array.data(), array.size());
    auto header = [&](uint64_t my, uint64_t alt, uint64_t entriesLba) {
        SectorBytes& h = d.At(static_cast<int64_t>(my));
        // Clearing the sector leaves the reserved bytes and the CRC field at offset 16 zero, which
        // the header CRC below relies on.
        h.fill(0);
        std::memcpy(h.data(), "EFI PART", 8);
        d.Put32(my, 8, 0x00010000);
        d.Put32(my, 12, 92);
        d.Put64(my, 24, my);
        d.Put64(my, 32, alt);
        // First and last usable LBA: with the default 32 array sectors on a 100000-sector disk
        // these are 34 and 99999 - 32 - 1 = 99966.
        d.Put64(my, 40, 2 + arraySectors);
        d.Put64(my, 48, last - arraySectors - 1);
        PutGuid(h, 56, "11111111-2222-3333-4444-555555555555");
        d.Put64(my, 72, entriesLba);
        d.Put32(my, 80, count);
        d.Put32(my, 84, 128);
        d.Put32(my, 88, arrayCrc);
        // The header CRC covers the 92 header bytes and is written last, while its own field still
        // holds zero.
        d.Put32(my, 16, Crc32(h.data(), 92));
        for (uint64_t i = 0; i < arraySectors; ++i)
            std::memcpy(d.At(static_cast<int64_t>(entriesLba + i)).data(), &array[i * 512], 512);
    };
    header(1, last, 2);
    // The backup header sits on the last sector with its entries just before it, e.g. LBAs 99967
    // to 99998 on a 100000-sector disk.
    header(last, 1, last - arraySectors);
    // The protective entry covers LBA 1 to the end, its count held at 0xFFFFFFFF when the disk is
    // too large for 32 bits.
    const uint32_t size = d.sectors > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(d.sectors - 1);
    d.Entry(0, 0, 0x00, 0xEE, 1, size);
}

}  // namespace kvl::test
