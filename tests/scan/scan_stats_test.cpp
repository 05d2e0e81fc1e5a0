// Pure parts of the surface scan: the size syntax, classification, statistics texts, the map store.
#include <gtest/gtest.h>

#include "base/parse_sector_count.h"
#include "scan/block_map.h"
#include "scan/scan_control.h"
#include "scan/scan_options.h"
#include "scan/scan_stats.h"

namespace kvl {
namespace {

// Pairs a size text with the sector count ParseSectorCount must return for it.
struct SizeCase {
    const char* text;
    int64_t want;
};

TEST(ParseSectorCount, SizeSyntax) {
    // The percent cases are taken of this count: 50% gives 156290904, and 17% (53138907.36) is cut
    // to 53138907.
    const int64_t maxLba = 312581808;
    // Units count bytes of 512-byte sectors: "100 Mb" is 100·1048576/512 = 204800 and "1kB" is
    // 1024/512 = 2. Blank, unreadable or unit-only text gives 0, and "5b" keeps its 5.
    const SizeCase cases[] = {
        {"131072134", 131072134}, {"100 Mb", 204800},   {"204G", 427819008},     {"2T", 4294967296LL},
        {"1kB", 2},               {"1.5G", 31457280},   {"", 0},                 {"  \t ", 0},
        {"abc", 0},               {"10G", 20971520},    {" 7 ", 7},              {"3MB", 6144},
        {"B", 0},                 {"5b", 5},            {"50%", 156290904},      {"17%", 53138907},
        {"1%", 3125818},          {"0%", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSectorCount(c.text, maxLba), c.want);
    }
    // 25% of 10 is 2.5: halves go to the even neighbour.
    EXPECT_EQ(ParseSectorCount("25%", 10), 2);
    // 3.5 lies halfway, so it also goes to the even neighbour, here upward to 4.
    EXPECT_EQ(ParseSectorCount("35%", 10), 4);
}

// Overflow yields std::nullopt rather than a wrapped value. One T is 2^31 sectors, so 4294967296T
// is 2^63 and does not fit in int64_t, while 4294967295T is 2^31 less and still does.
TEST(ParseSectorCount, NumbersTooBigAreRefusedNotWrapped) {
    EXPECT_EQ(ParseSectorCount("9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(ParseSectorCount("9223372036854775808", 0), std::nullopt);
    EXPECT_EQ(ParseSectorCount("99999999999999999999999", 0), std::nullopt);
    EXPECT_EQ(ParseSectorCount("4294967296T", 0), std::nullopt);
    EXPECT_EQ(ParseSectorCount("4294967295T", 0), 4294967295LL * 2147483648LL);
}

// Hours are not wrapped at 24 and widen past two digits: 3725 s is 1 h 2 min 5 s, and 360000 s is
// 100 h.
TEST(FormatHms, PartsAndPadding) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"}, {187, "00:03:07"}, {3725, "01:02:05"}, {359999, "99:59:59"}, {360000, "100:00:00"}};
    for (const auto& [s, want] : cases) EXPECT_EQ(FormatHms(s), want) << s;
}

// Builds the class bounds the classification tests share. k is handed on only as the flag k == 2,
// m becomes the drive timing factor, and ApplyClassThresholds sets the limits for the timer kind
// and UDMA mode.
ClassBounds Bounds(bool polling, uint16_t k, uint16_t m, uint8_t udma) {
    ClassBounds b;
    ApplyDirectionFactor(b, k == 2);
    b.DriveTimingFactor = m;
    ApplyClassThresholds(b, polling, udma);
    return b;
}

// Polling times count 0.1 ms units while timer times count whole ms, so 50 and 5 both sit on the 5
// ms bound.
TEST(ClassifyBlock, BoundariesOfBothTimers) {
    struct Row {
        const char* name;
        bool polling;
        int32_t t;
        char want;
    };
    const Row rows[] = {
        {"polling below T1", true, 49, '1'},   {"polling on T1", true, 50, '2'},   {"polling below T5", true, 5999, '5'},
        {"polling on T5", true, 6000, '6'},    {"polling on T4", true, 2000, '5'}, {"polling negative", true, -1, '1'},
        {"timer below T1", false, 4, '1'},     {"timer on T1", false, 5, '2'},     {"timer 300 ms", false, 300, '5'},
        {"timer 700 ms", false, 700, '6'},     {"timer on T3", false, 50, '4'},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets fresh counters, so the one class it lands in must read exactly 1.
        ScanCounters c;
        const ClassBounds b = Bounds(r.polling, 1, 5, 6);
        const BlockClassification got = ClassifyBlock(r.t, b, ScanLogBoxes{}, false, 0, c);
        EXPECT_EQ(got.cls, r.want);
        // Only classes '1' and '2' count as fast.
        EXPECT_EQ(got.fast, r.want <= '2');
        // The class letter minus '1' indexes ClassCount, so '1'..'6' use slots 0..5.
        EXPECT_EQ(c.ClassCount[r.want - '1'], 1u);
    }
}

// Polling times again: 3000 and 7000 appear as 300 ms and 700 ms in the warning lines.
TEST(ClassifyBlock, LinesAndWarningsFollowTheBoxes) {
    const ClassBounds b = Bounds(true, 1, 5, 6);
    ScanLogBoxes boxes;  // as the window starts: 600 and big checked
    ScanCounters c;
    // 600 is 60 ms and falls in class 3, whose box starts unchecked, so no line is written.
    EXPECT_FALSE(ClassifyBlock(600, b, boxes, false, 10, c).logged);  // class 3, box off
    BlockClassification r = ClassifyBlock(3000, b, boxes, false, 2048, c);
    EXPECT_EQ(r.line, "Warning! Block start at 2048 = 300 ms");
    r = ClassifyBlock(7000, b, boxes, false, 4096, c);
    EXPECT_EQ(r.line, "Warning! Block start at 4096 = 700 ms");
    // Checking Ms50 makes a 30 ms block write a plain line without the "Warning!" prefix.
    boxes.Ms50 = true;
    r = ClassifyBlock(300, b, boxes, false, 8, c);
    EXPECT_EQ(r.line, "Block start at 8 = 30 ms");
    EXPECT_EQ(c.WarningCount, 3u);
    // The probe writes no class lines and counts no warnings.
    EXPECT_FALSE(ClassifyBlock(7000, b, boxes, true, 0, c).logged);
    // With Ms600 cleared, the 300 ms block of the next call is neither logged nor counted, so the
    // count stays at 3.
    boxes.Ms600 = false;
    EXPECT_FALSE(ClassifyBlock(3000, b, boxes, false, 0, c).logged);
    EXPECT_EQ(c.WarningCount, 3u);
    EXPECT_EQ(ResultText(c), "Warnings - 3, errors - 0");
    // With zero counts the results line uses the "no warnings, no errors" wording instead of the
    // numbers.
    ResetScanCounters(c);
    EXPECT_EQ(ResultsLine(c), "***** Scan results: no warnings, no errors *****");
}

// Ranges up to 2047999 sectors keep a 25-block sample. From 2048000 the sample grows (51, 101,
// 251), and it reads 250 for 20480000 and beyond.
TEST(ScanStatistics, SpeedSampleBlocksPerRange) {
    const std::pair<int64_t, int> cases[] = {{1000000, 25}, {2047999, 25}, {2048000, 51}, {4096000, 101},
                                             {15000000, 251}, {20480000, 250}, {30000000, 250}};
    for (const auto& [range, want] : cases) EXPECT_EQ(SpeedSampleBlocksFor(range), want) << range;
}

TEST(ScanStatistics, SpeedFormulaCountsTenMillisecondUnitsPlusOne) {
    // 3000 ticks per 100 us: 300000 per 10 ms. 1 s of 250 blocks of 256 sectors.
    EXPECT_EQ(SampleSpeedKbs(250, 30000000, 3000, 256), (250u * 51 / 101) * 256);
    // Zero ticks still divide by one unit, so there is no division by zero.
    EXPECT_EQ(SampleSpeedKbs(25, 0, 3000, 256), 25u * 51 * 256);
    // A huge elapsed time sends the integer result down to 0.
    EXPECT_EQ(SampleSpeedKbs(25, 1ull << 50, 3000, 256), 0u);
}

TEST(ScanStatistics, RemainingTimeByDirection) {
    EXPECT_EQ(RemainSeconds(ScanDirection::Forward, 0, 0, 1000, 0, 0, 0), static_cast<int64_t>(1000 / 1.7));
    EXPECT_EQ(RemainSeconds(ScanDirection::Reverse, 99, 100, 0, 1100, 0, 0), static_cast<int64_t>(1000 / 170.0));
    // Random order gives no estimate and returns 0.
    EXPECT_EQ(RemainSeconds(ScanDirection::Random, 5, 0, 1000, 10, 0, 0), 0);
    EXPECT_EQ(RemainSeconds(ScanDirection::Butterfly, 9, 0, 0, 0, 100, 1100), 180);  // times 1.8
    // A 20 TB range at 0 kB/s needs more than 32 bits.
    EXPECT_GT(RemainSeconds(ScanDirection::Forward, 0, 0, 39062500000LL, 0, 0, 0), int64_t{INT32_MAX});
}

TEST(ScanStatistics, PercentageTexts) {
    // The percentage has one decimal and a leading space. Forward counts from the start, so 457 of
    // 1000 gives 45.7.
    EXPECT_EQ(ScanPercentText(ScanDirection::Forward, 457, 1000, 0, 0), " 45.7");
    EXPECT_EQ(ScanPercentText(ScanDirection::Forward, 1000, 1000, 0, 0), " 100.0");
    // Reverse counts down from the end: 250 of 1000 left to scan reads 75.0.
    EXPECT_EQ(ScanPercentText(ScanDirection::Reverse, 250, 1000, 0, 0), " 75.0");
    EXPECT_EQ(ScanPercentText(ScanDirection::Random, 250, 1000, 0, 0), " n/a");
    // Butterfly uses the last two arguments: 50 of 200 gives 25.0, and a total of 0 reads as
    // 100.0.
    EXPECT_EQ(ScanPercentText(ScanDirection::Butterfly, 0, 1000, 50, 200), " 25.0");
    EXPECT_EQ(ScanPercentText(ScanDirection::Butterfly, 0, 1, 0, 0), " 100.0");
}

TEST(ScanStatistics, ErrorLetters) {
    // Each single error-register bit has its own letter, as in the map ('x' for UNC, 'S' for
    // IDNF). No bit, two bits such as 0x44, or bit 0x20 all fall back to 'T'.
    const std::pair<uint8_t, char> cases[] = {{0x80, '*'}, {0x40, 'x'}, {0x10, 'S'}, {0x04, '!'}, {0x02, '0'},
                                              {0x01, 'A'}, {0x00, 'T'}, {0x44, 'T'}, {0x20, 'T'}};
    for (const auto& [e, want] : cases) EXPECT_EQ(ErrorLetter(e), want) << int{e};
}

TEST(ScanStart, BlockSizeBox) {
    struct Row {
        const char* text;
        bool lba48;
        std::optional<uint16_t> want;
    };
    // Without LBA48 the block may hold at most 256 sectors, with LBA48 at most 65535. Surrounding
    // spaces are trimmed and 0 is accepted, while empty, signed or trailing-letter text is
    // refused.
    const Row rows[] = {{"256", false, 256}, {"257", false, std::nullopt}, {"257", true, 257}, {" 64 ", false, 64},
                        {"0", false, 0},     {"abc", true, std::nullopt},  {"", true, std::nullopt},
                        {"-5", true, std::nullopt}, {"65535", true, 65535}, {"65536", true, std::nullopt},
                        {"12a", true, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(ParseBlockSize(r.text, r.lba48), r.want) << r.text << " " << r.lba48;
}

TEST(ScanStart, StartLines) {
    // The last flag adds ". Try n", and the flag after the op turns ERASING into Long-Writing. The
    // action suffix and the timeout word change with the op and direction as these lines show.
    EXPECT_EQ(StartLine(ScanOp::Verify, false, ScanDirection::Forward, BadBlockAction::Ignore, "10000", 0, 1000, false, 1),
              "Starting surface scan, LBA=0..1000, sequential access, timeout 10000ms");
    EXPECT_EQ(StartLine(ScanOp::Read, false, ScanDirection::Reverse, BadBlockAction::Remap, "1000", 5, 9, true, 2),
              "Starting PIO-Reading, LBA=5..9, reverse access w. REMAP, tio 1000ms. Try 2");
    EXPECT_EQ(StartLine(ScanOp::Write, false, ScanDirection::Random, BadBlockAction::Erase, "200", 0, 1, false, 1),
              "Starting ERASING, LBA=0..1, random access w. ERASE block, tio 200ms");
    EXPECT_EQ(StartLine(ScanOp::Write, true, ScanDirection::Butterfly, BadBlockAction::Restore, "250", 0, 1, true, 3),
              "Starting Long-Writing, LBA=0..1, butterfly. Try 3");
    // The end is exclusive, so 100..1000 names the last sector as 999.
    EXPECT_EQ(WriteRangeLine(100, 1000), "Sectors 100..999 will be overwritten.");
}

TEST(BlockMap, RowsOfThirtyTwoAcrossChunks) {
    BlockMap map;
    // Forty cells past one chunk force a second chunk and a row that crosses the chunk boundary.
    const uint64_t n = BlockMap::kChunkCells + 40;
    for (uint64_t i = 0; i < n; ++i) map.Append(static_cast<char>('1' + i % 6));
    EXPECT_EQ(map.Size(), n);
    EXPECT_EQ(map.At(BlockMap::kChunkCells + 1), static_cast<char>('1' + (BlockMap::kChunkCells + 1) % 6));
    EXPECT_EQ(map.NextColumn(), static_cast<int>(n % 32));
    // Two chunks: their cells, a pointer and the worst cell of each group.
    EXPECT_EQ(map.BytesHeld() / 2, BlockMap::kChunkCells + 8 + BlockMap::kChunkCells / BlockMap::kGroupCells);
    std::string tail;
    // Copy stops at the map's end: asking for 10 cells from n-3 yields 3.
    map.Copy(n - 3, 10, tail);
    EXPECT_EQ(tail.size(), 3u);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    for (char c : std::string("1234560123456789xT*!<>RNW0AS12345678")) map.Append(c);
    // Thirty-six cells make one full row of 32 and a row of 4, each ended by a newline.
    EXPECT_EQ(MapAsText(map), "1234560123456789xT*!<>RNW0AS1234\n5678\n");
    EXPECT_EQ(LookOfMapCell('5').fill, 0xFF8000u);
    // Class digits are drawn as a fill only, while letters such as 'x' are drawn as text.
    EXPECT_FALSE(LookOfMapCell('5').letter);
    EXPECT_TRUE(LookOfMapCell('x').letter);
    EXPECT_EQ(LookOfMapCell('>').fill, 0x0000FFu);
}

TEST(DirectionPictures, ResourceNames) {
    // The name joins the direction's short form with _ON or _OFF, chosen by the flag.
    EXPECT_EQ(DirectionPictureName(ScanDirection::Butterfly, false), "BTF_OFF");
    EXPECT_EQ(DirectionPictureName(ScanDirection::Forward, true), "FWD_ON");
}

}  // namespace
}  // namespace kvl
