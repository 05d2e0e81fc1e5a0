/*
 * Decodes the raw 512-byte structures the partition viewer reads: PC table entries and their type
 * names, FAT volume labels, GPT headers and GPT entries. Every multi-byte field is read
 * little-endian through Le32 and Le64. The functions keep no state. The viewer calls
 * CheckGptHeader on a header sector before it trusts the header's entry fields, then calls
 * DecodeGptEntry once per entry.
 */
#include "tools/partition_table.h"

#include <cstdio>

namespace kvl {

namespace {

// Assembles four little-endian bytes, for example 78 56 34 12 gives 0x12345678.
uint32_t Le32(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
// The low word comes from p and the high word from p + 4.
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }

struct TypeName {
    uint8_t type;
    const char* name;
};
// Searched linearly by PartitionTypeName, so the first row with a given type byte wins.
constexpr TypeName kTypeNames[] = {
#include "tools/partition_type_names.inc"
};

// bytes [from, from + 12) with everything outside 20h..7Ah as a space; the label is the 10
// characters after the first. Empty when its first character is a space.
std::string LabelField(const SectorBytes& s, size_t from) {
    std::string text;
    for (size_t i = from + 1; i < from + 11; ++i) {
        const uint8_t b = s[i];
        text.push_back(b >= 0x20 && b <= 0x7A ? static_cast<char>(b) : ' ');
    }
    // A leading space yields empty, which makes VolumeLabel fall back to the other field.
    if (text[0] == ' ') return {};
    // Since text[0] is not a space here, end is never npos and at least the first character is
    // kept.
    const size_t end = text.find_last_not_of(' ');
    return text.substr(0, end + 1);
}

struct GptTypeRow {
    const char* guid;
    const char* name;
};
// Matched against GuidText's output, so each row must be written upper-case in that same layout.
constexpr GptTypeRow kGptTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
};

// Encodes a code point in 1 to 4 bytes, for example 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// CHS bytes 1–3 and 5–7 of the entry are skipped; only the boot flag, type, first sector and count
// are decoded.
PartitionEntry DecodePartitionEntry(const SectorBytes& s, size_t offset) {
    PartitionEntry e;
    e.boot = s[offset];
    e.type = s[offset + 4];
    e.first = Le32(&s[offset + 8]);
    e.count = Le32(&s[offset + 12]);
    return e;
}

std::string PartitionTypeName(uint8_t type) {
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return t.name;
    char text[16];
    // For example, type 0xAB with no table row gives "Unkn AB".
    std::snprintf(text, sizeof text, "Unkn %02X", type);
    return text;
}

std::string VolumeLabel(const SectorBytes& first) {
    // The label bytes read are 71–80 for this field and 43–52 for the fallback.
    std::string label = LabelField(first, 70);
    if (label.empty()) label = LabelField(first, 42);
    return label.empty() ? " -" : label;
}

std::string GuidText(const Guid& g) {
    char text[40];
    // Bytes 28 73 2A C1 1F F8 D2 11 BA 4B ... print as "C12A7328-F81F-11D2-BA4B-...": the first
    // three fields are byte-swapped and the last eight bytes are printed in order.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(&g[0]),
                  g[4] | g[5] << 8, g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

// An all-zero type marks an unused slot, which ListGpt skips.
bool GuidIsZero(const Guid& g) {
    for (uint8_t b : g)
        if (b) return false;
    return true;
}

std::string GptTypeName(const Guid& type) {
    const std::string text = GuidText(type);
    for (const GptTypeRow& r : kGptTypes)
        if (text == r.guid) return r.name;
    return {};
}

std::string CheckGptHeader(const SectorBytes& s, GptHeader& h) {
    static constexpr char kSignature[] = "EFI PART";
    for (int i = 0; i < 8; ++i)
        if (s[i] != static_cast<uint8_t>(kSignature[i])) return "no signature";
    h.headerSize = Le32(&s[12]);
    // headerSize is bounded to the sector before the CRC below reads that many bytes.
    if (h.headerSize < 92 || h.headerSize > kSectorBytes) return "header size " + std::to_string(h.headerSize);
    h.headerCrc = Le32(&s[16]);
    // The CRC is computed over a copy with its own field zeroed, so the caller's sector stays
    // unchanged.
    SectorBytes copy = s;
    for (int i = 16; i < 20; ++i) copy[i] = 0;
    if (Crc32(copy.data(), h.headerSize) != h.headerCrc) return "header CRC mismatch";
    h.myLba = Le64(&s[24]);
    h.alternateLba = Le64(&s[32]);
    h.firstUsable = Le64(&s[40]);
    h.lastUsable = Le64(&s[48]);
    for (int i = 0; i < 16; ++i) h.diskGuid[i] = s[56 + i];
    h.entriesLba = Le64(&s[72]);
    h.entryCount = Le32(&s[80]);
    h.entrySize = Le32(&s[84]);
    h.entriesCrc = Le32(&s[88]);
    return {};
}

// Layout: type GUID 0–15, unique GUID 16–31, first 32, last 40, attributes 48, then a name of 36
// UTF-16 units from byte 56. Decoding stops at the first zero unit.
GptEntry DecodeGptEntry(const uint8_t* b) {
    GptEntry e;
    for (int i = 0; i < 16; ++i) {
        e.type[i] = b[i];
        e.unique[i] = b[16 + i];
    }
    e.first = Le64(b + 32);
    e.last = Le64(b + 40);
    e.attributes = Le64(b + 48);
    for (int i = 0; i < 36; ++i) {
        uint32_t u = b[56 + 2 * i] | uint32_t{b[57 + 2 * i]} << 8;
        if (u == 0) break;
        // The i + 1 < 36 test keeps the low half inside the 72-byte name field, so a high
        // surrogate in the last unit becomes 0xFFFD.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < 36) {
            const uint32_t lo = b[58 + 2 * i] | uint32_t{b[59 + 2 * i]} << 8;
            if (lo >= 0xDC00 && lo < 0xE000) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                // The unit that followed is not consumed and is decoded on the next pass.
                u = 0xFFFD;
            }
        } else if ((u >= 0xD800 && u < 0xE000) || u < 0x20) {
            u = 0xFFFD;  // a lone surrogate or a control character: the name goes into log lines
        }
        AppendUtf8(e.name, u);
    }
    return e;
}

}  // namespace kvl
