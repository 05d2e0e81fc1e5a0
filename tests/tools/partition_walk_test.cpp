// The partition viewer's walk over hand-made disks: boot records, extended chains, volume
// labels, broken and looping chains, and GUID partition tables whole and damaged.
#include <gtest/gtest.h>

#include "tools/disk_image.h"

namespace kvl::test {
namespace {

using Row = std::vector<std::string>;

struct Outcome {
    std::vector<LogRow> lines;
    std::vector<PartitionRow> rows;
    std::vector<Row> Rows() const {
        std::vector<Row> out;
        for (const PartitionRow& r : rows) out.push_back({r.n, r.boot, r.system, r.start, r.end, r.size, r.name});
        return out;
    }
    std::vector<std::string> Lines(int kind = -1) const {
        std::vector<std::string> out;
        for (const LogRow& r : lines)
            if (kind < 0 || r.kind == kind) out.push_back(r.text);
        return out;
    }
    bool Logged(const std::string& text, int kind) const {
        for (const LogRow& r : lines)
            if (r.text == text && r.kind == kind) return true;
        return false;
    }
};

Outcome Walk(MemoryDisk& d, bool passport = true, bool names = true) {
    Outcome r;
    MemoryEventLog log;
    PartitionWalkOptions opt;
    opt.analyzePassport = passport;
    opt.getName = names;
    opt.maxLba = d.sectors;
    WalkPartitions(d, log, opt, r.rows);
    r.lines = log.Rows();
    return r;
}

// Primary FAT32, an extended partition with two logical ones, then a primary NTFS entry behind
// the extended entry that ends last on the disk.
MemoryDisk ChainDisk() {
    MemoryDisk d;
    d.Entry(0, 0, 0x80, 0x0B, 63, 1000);
    d.Entry(0, 1, 0x00, 0x05, 2000, 10000);
    d.Entry(0, 2, 0x00, 0x07, 20000, 500);
    d.Entry(2000, 0, 0x00, 0x06, 63, 3000);
    d.Entry(2000, 1, 0x00, 0x05, 4000, 2000);  // the next table: first extended start + 4000
    d.Entry(6000, 0, 0x00, 0x83, 63, 100);
    d.Label(63, "SYSTEM     ", true);
    d.Label(2063, "DATA DISK  ", false);
    return d;
}

TEST(PartitionWalk, EveryPrimaryIsListedAndTheExtendedChainFollowed) {
    MemoryDisk d = ChainDisk();
    const Outcome r = Walk(d);
    // The primary behind the extended entry is listed with the others, and the free space
    // starts behind it: it ends last, though the logical partitions are listed after it.
    EXPECT_EQ(r.Rows(), (std::vector<Row>{
                            {"1", "Yes", "FAT-32", "63", "1062", "500 kb", "SYSTEM"},
                            {"2", "Not", "NTFS", "20000", "20499", "250 kb", " -"},
                            {"3", "Not", "FAT-16 New", "2063", "5062", "1500 kb", "DATA DISK"},
                            {"4", "Not", "Linux", "6063", "6162", "50 kb", " -"},
                            {"5", "Not", "free space", "20500", "1000000", "478 Mb", " -"},
                        }));
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{"Found abstract MBR, LBA 2000", "Found abstract MBR, LBA 4000"}));
    EXPECT_EQ(r.Lines(kLogStep).size(), 2u);
}

// The free-space row starts behind the partition that ends last on the disk, whatever the
// order of the entries and tables.
TEST(PartitionWalk, FreeSpaceStartsBehindThePartitionThatEndsLast) {
    struct Entry {
        int64_t table;
        int slot;
        uint8_t type;
        uint32_t first, count;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* freeStart;
    };
    const Case cases[] = {
        {"primaries out of order", {{0, 0, 0x83, 5000, 1000}, {0, 1, 0x83, 63, 100}}, "6000"},
        {"primary behind the extended entry, before its area",
         {{0, 0, 0x05, 1000, 9000}, {0, 1, 0x07, 100, 500}, {1000, 0, 0x83, 63, 8000}}, "9063"},
        {"primary behind the extended entry, after its area",
         {{0, 0, 0x05, 1000, 9000}, {0, 1, 0x07, 20000, 500}, {1000, 0, 0x83, 63, 8000}}, "20500"},
        {"logical partition ending last in the first table",
         {{0, 0, 0x05, 1000, 9000}, {1000, 0, 0x83, 5000, 4000}, {1000, 1, 0x05, 2000, 1000}, {3000, 0, 0x83, 63, 100}},
         "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisk d;
        for (const Entry& e : c.entries) d.Entry(e.table, e.slot, 0x00, e.type, e.first, e.count);
        const Outcome r = Walk(d, true, false);
        ASSERT_FALSE(r.rows.empty());
        EXPECT_EQ(r.rows.back().system, "free space");
        EXPECT_EQ(r.rows.back().start, c.freeStart);
    }
}

TEST(PartitionWalk, SwitchesAndOddBootBytes) {
    MemoryDisk d;
    d.Entry(0, 0, 0x12, 0x07, 63, 100);  // neither 00h nor 80h: N and "Unk" only, the number is reused
    d.Entry(0, 1, 0x80, 0x07, 200, 100);
    d.Entry(0, 2, 0x00, 0x9A, 300, 50);  // not in the type table
    d.Entry(0, 3, 0x00, 0x0C, 400, 100);
    d.Label(200, "NTFSVOL", true);
    d.unreadable.insert(400);  // the first sector of the last one cannot be read
    const Outcome with = Walk(d);
    EXPECT_EQ(with.Rows(), (std::vector<Row>{
                               {"1", "Unk", "", "", "", "", ""},
                               {"1", "Yes", "NTFS", "200", "299", "50 kb", "NTFSVOL"},
                               {"2", "Not", "Unkn 9A", "300", "349", "25 kb", " -"},
                               {"3", "Not", "FAT-32", "400", "499", "50 kb", "error"},
                               {"4", "Not", "free space", "500", "1000000", "488 Mb", " -"},
                           }));
    // "get name" off: no first sector is read; "Analize passport" off: no free-space row.
    d.reads = 0;
    const Outcome without = Walk(d, false, false);
    EXPECT_EQ(d.reads, 1);
    ASSERT_EQ(without.rows.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(without.rows[i].name, " -");
}

TEST(PartitionWalk, ReadFailuresEndTheWalkKeepingTheRows) {
    struct Case {
        const char* name;
        bool passport;
        std::vector<std::string> errors;
    };
    for (const Case& c : {Case{"in range", true, {"Error reading sector 2000", "Error reading boot sector"}},
                          Case{"beyond MaxLba", true, {"Error reading sector 2000: out of range!", "Error reading boot sector"}},
                          Case{"beyond, no passport", false, {"Error reading sector 2000", "Error reading boot sector"}}}) {
        SCOPED_TRACE(c.name);
        MemoryDisk d = ChainDisk();
        if (std::string(c.name) == "in range") d.unreadable.insert(2000);
        else d.sectors = 1500;
        const Outcome r = Walk(d, c.passport);
        EXPECT_EQ(r.Lines(kLogError), c.errors);
        ASSERT_EQ(r.rows.size(), 2u);  // the primaries of the boot record; no free-space row
        EXPECT_EQ(r.rows[0].system, "FAT-32");
        EXPECT_EQ(r.rows[1].system, "NTFS");
    }
    MemoryDisk empty;
    const Outcome none = Walk(empty);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.Lines(), (std::vector<std::string>{"Boot sector not found"}));
    EXPECT_TRUE(none.Logged("Boot sector not found", kLogError));
}

TEST(PartitionWalk, LoopingChainStopsAtTheFirstTableReadTwice) {
    struct Case {
        const char* name;
        uint32_t link6000;  // the link field of the table at 6000
        int64_t loopsTo;
    };
    for (const Case& c : {Case{"to itself", 4000, 6000}, Case{"through another table", 1000, 6000}}) {
        SCOPED_TRACE(c.name);
        MemoryDisk d = ChainDisk();
        d.Entry(6000, 1, 0x00, 0x05, c.link6000, 100);
        d.Entry(3000, 0, 0x00, 0x0F, 4000, 100);  // 2000 + 1000 = 3000 links back to 6000
        const Outcome r = Walk(d);
        EXPECT_TRUE(r.Logged("Extended partition chain loops back to LBA " + std::to_string(c.loopsTo) + ", walk stopped",
                             kLogError))
            << testing::PrintToString(r.Lines());
        // The rows listed stay, and the walk ends as usual with the free-space row.
        ASSERT_GE(r.rows.size(), 4u);
        EXPECT_EQ(r.rows.back().system, "free space");
        EXPECT_LT(d.reads, 20);
    }
}

TEST(PartitionWalk, EndlessChainStopsAtTheBound) {
    MemoryDisk d;
    d.Entry(0, 0, 0x00, 0x05, 100, 5000000);
    for (uint32_t i = 0; i < 3000; ++i) d.Entry(100 + i, 0, 0x00, 0x05, i + 1, 10);  // every table links to the next
    const Outcome r = Walk(d, true, false);
    EXPECT_TRUE(r.Logged("Extended partition chain longer than 1024 tables, walk stopped", kLogError));
    EXPECT_LE(d.reads, 1024);
}

TEST(PartitionWalk, FurtherExtendedEntriesAreCountedBeforeTheFreeSpaceRow) {
    MemoryDisk d;
    d.Entry(0, 0, 0x00, 0x05, 1000, 1000);
    d.Entry(0, 1, 0x00, 0x0F, 5000, 1000);  // a second link in the same table: counted, not followed
    d.Entry(1000, 0, 0x00, 0x83, 63, 100);
    const Outcome r = Walk(d, true, false);
    const std::vector<std::string> lines = r.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Oh, shit! Your MBR - Super MBR!");
    EXPECT_TRUE(r.Logged(lines[1], kLogStep));
    EXPECT_EQ(r.rows.size(), 2u);  // the logical partition and the free space
    // One extended entry per table: no such line.
    MemoryDisk plain = ChainDisk();
    for (const std::string& l : Walk(plain).Lines()) EXPECT_EQ(l.find("Super MBR"), std::string::npos);
}

// ---- GUID partition tables

constexpr const char* kEfi = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
constexpr const char* kOdd = "12345678-9ABC-DEF0-1234-56789ABCDEF0";

MemoryDisk GptDisk() {
    MemoryDisk d;
    d.sectors = 100000;
    WriteGpt(d, {{kEfi, 2048, 4095, u"EFI System", 4}, {kLinux, 4096, 90000, u"root \u00e9t\u00e9"}, {kOdd, 90001, 90100, u"x"}});
    d.Label(2048, "ESP        ", true);
    return d;
}

TEST(PartitionWalkGpt, ProtectiveRecordLeadsToTheEntries) {
    MemoryDisk d = GptDisk();
    const Outcome r = Walk(d);
    ASSERT_EQ(r.rows.size(), 5u);
    // The protective entry is numbered by none: the GUID entries carry their own numbers.
    EXPECT_EQ(r.rows[0].system, "Unkn EE");
    EXPECT_EQ(r.rows[0].n, "-");
    const std::vector<Row> all = r.Rows();
    const std::vector<Row> gpt(all.begin() + 1, all.end());
    EXPECT_EQ(gpt, (std::vector<Row>{
                       {"1", "Yes", "EFI system", "2048", "4095", "1024 kb", "ESP"},
                       {"2", "Not", "Linux filesystem", "4096", "90000", "41 Mb", " -"},
                       {"3", "Not", kOdd, "90001", "90100", "50 kb", " -"},
                       {"4", "Not", "free space", "90101", "100000", "4950 kb", " -"},
                   }));
    EXPECT_EQ(r.rows[1].gptName, "EFI System");
    EXPECT_EQ(r.rows[2].gptName, "root \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(r.rows[2].typeGuid, kLinux);
    EXPECT_TRUE(r.Logged("GPT header at LBA 1: OK", kLogOk));
    EXPECT_TRUE(r.Logged("GPT entry 1: \"EFI System\" EFI system, LBA 2048-4095", kLogPlain));
    EXPECT_TRUE(r.Lines(kLogError).empty()) << testing::PrintToString(r.Lines(kLogError));
}

TEST(PartitionWalkGpt, DamagedPrimaryFallsBackToTheBackup) {
    struct Case {
        const char* name;
        void (*damage)(MemoryDisk&);
        const char* why;
    };
    const Case cases[] = {
        {"header CRC", [](MemoryDisk& d) { d.At(1)[40] ^= 1; }, "header CRC mismatch"},
        {"signature", [](MemoryDisk& d) { d.At(1)[0] = 'X'; }, "no signature"},
        {"entries CRC", [](MemoryDisk& d) { d.At(2)[100] ^= 1; }, "entries CRC mismatch"},
        {"unreadable", [](MemoryDisk& d) { d.unreadable.insert(1); }, "not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisk d = GptDisk();
        c.damage(d);
        const Outcome r = Walk(d);
        EXPECT_TRUE(r.Logged(std::string("GPT header at LBA 1 damaged: ") + c.why, kLogError))
            << testing::PrintToString(r.Lines());
        EXPECT_TRUE(r.Logged("Backup GPT header at LBA 99999: OK, the table is read from the backup", kLogOk));
        ASSERT_EQ(r.rows.size(), 5u);
        EXPECT_EQ(r.rows[2].system, "Linux filesystem");
    }
    // Without the passport the disk's end is where the protective entry ends.
    MemoryDisk d = GptDisk();
    d.At(1)[40] ^= 1;
    const Outcome r = Walk(d, false);
    EXPECT_TRUE(r.Logged("Backup GPT header at LBA 99999: OK, the table is read from the backup", kLogOk));
    EXPECT_EQ(r.rows.size(), 4u);
}

TEST(PartitionWalkGpt, BothHeadersDamagedOrEntriesWrongAreReportedLineByLine) {
    MemoryDisk both = GptDisk();
    both.At(1)[40] ^= 1;
    both.At(99999)[40] ^= 1;
    const Outcome r = Walk(both);
    EXPECT_EQ(r.Lines(kLogError), (std::vector<std::string>{"GPT header at LBA 1 damaged: header CRC mismatch",
                                                            "Backup GPT header at LBA 99999 damaged: header CRC mismatch"}));
    EXPECT_EQ(r.rows.size(), 2u);  // the protective entry and the free space

    MemoryDisk bad;
    bad.sectors = 100000;
    WriteGpt(bad, {{kLinux, 5000, 4000, u"backwards"},
                   {kLinux, 2048, 60000, u"a"},
                   {kLinux, 50000, 70000, u"overlaps a"},
                   {kLinux, 80000, 200000, u"past the end"}});
    const Outcome e = Walk(bad);
    EXPECT_EQ(e.Lines(kLogError), (std::vector<std::string>{
                                      "GPT entry 1: first LBA 5000 after last LBA 4000",
                                      "GPT entry 3 overlaps GPT entry 2",
                                      "GPT entry 4: LBA 80000-200000 outside the usable area 34-99966",
                                      "GPT entry 4: beyond the end of the disk (last LBA 99999)",
                                  }));
    ASSERT_EQ(e.rows.size(), 6u);
    EXPECT_EQ(e.rows[1].size, "?");
    EXPECT_EQ(e.rows[5].start, "70001");
}

TEST(PartitionWalkGpt, OversizedEntryArrayIsNotRead) {
    MemoryDisk d = GptDisk();
    d.Put32(1, 80, 0x01000000);  // sixteen million entries
    d.Put32(1, 16, 0);
    d.Put32(1, 16, Crc32(d.At(1).data(), 92));
    d.reads = 0;
    const Outcome r = Walk(d, true, false);
    EXPECT_TRUE(r.Logged("GPT header at LBA 1 damaged: entry array of 16777216 entries of 128 bytes", kLogError));
    EXPECT_LT(d.reads, 80);
}

TEST(PartitionTable, TypeNamesAndLabels) {
    EXPECT_EQ(PartitionTypeName(0x00), "not used");
    EXPECT_EQ(PartitionTypeName(0x0F), "extn");
    EXPECT_EQ(PartitionTypeName(0xFE), "LANstep");
    EXPECT_EQ(PartitionTypeName(0xEE), "Unkn EE");
    EXPECT_EQ(PartitionTypeName(0x0D), "Unkn 0D");
    SectorBytes s{};
    EXPECT_EQ(VolumeLabel(s), " -");
    std::memcpy(&s[43], "\x01OLD  NAME", 10);  // a control byte becomes a space: the label starts blank
    EXPECT_EQ(VolumeLabel(s), " -");
    std::memcpy(&s[43], "OLD~NAME  ", 10);  // '~' (7Eh) is above 7Ah
    EXPECT_EQ(VolumeLabel(s), "OLD NAME");
    std::memcpy(&s[71], "NEW NAME  ", 10);
    EXPECT_EQ(VolumeLabel(s), "NEW NAME");
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

}  // namespace
}  // namespace kvl::test

namespace kvl::test {
namespace {

// Random disks whose tables point mostly inside the disk, at each other and at GUID headers
// with random fields: every walk ends, within its bound of reads.
TEST(PartitionWalkRandom, RandomTablesAndChainsEndWithinTheBound) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 0x08088405u + 1;
        return static_cast<uint32_t>((uint64_t{seed} * n) >> 32);
    };
    constexpr size_t kSectors = 96;
    std::vector<uint8_t> disk(kSectors * kSectorBytes);
    const uint8_t types[] = {0x05, 0x0F, 0xEE, 0x83, 0x0B, 0x00, 0x07};
    for (int round = 0; round < 400; ++round) {
        for (uint8_t& b : disk) b = static_cast<uint8_t>(next(256));
        for (size_t t = 0; t < kSectors; t += 1 + next(8)) {
            uint8_t* s = &disk[t * kSectorBytes];
            for (size_t at : kPartitionEntryOffsets) {
                s[at] = next(4) ? 0x00 : static_cast<uint8_t>(next(256));
                s[at + 4] = next(5) ? types[next(sizeof types)] : static_cast<uint8_t>(next(256));
                const uint32_t first = next(4) ? next(kSectors + 8) : next(0xFFFFFFFFu);
                const uint32_t count = next(4) ? next(kSectors) : next(0xFFFFFFFFu);
                std::memcpy(s + at + 8, &first, 4);
                std::memcpy(s + at + 12, &count, 4);
            }
        }
        if (next(2)) {  // a GUID header at LBA 1 with random counts, sizes and places, its CRC right
            uint8_t* h = &disk[kSectorBytes];
            std::memcpy(h, "EFI PART", 8);
            const uint32_t hs = 92, count = next(3) ? next(300) : next(0xFFFFFFFFu), size = 128u << next(3);
            const uint64_t my = 1, entries = next(kSectors + 4);
            std::memcpy(h + 12, &hs, 4);
            std::memcpy(h + 24, &my, 8);
            std::memcpy(h + 72, &entries, 8);
            std::memcpy(h + 80, &count, 4);
            std::memcpy(h + 84, &size, 4);
            std::memset(h + 16, 0, 4);
            const uint32_t crc = Crc32(h, hs);
            std::memcpy(h + 16, &crc, 4);
        }
        MemoryEventLog log;
        int64_t reads = 0;
        WalkPartitionImage(disk.data(), disk.size(), log, next(2) != 0, &reads);
        // Tables, a name for each of their entries, and one GUID array with a name per entry.
        ASSERT_LE(reads, kMaxPartitionTables * 5 + 2 * (2 + 2048 + 8192)) << "round " << round;
    }
}

}  // namespace
}  // namespace kvl::test
