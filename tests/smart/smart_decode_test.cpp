// Decoding the S.M.A.R.T. sectors into the two lists, their colours, the clipboard text and the
// file loader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "scratch_dir.h"
#include "smart/smart_decode.h"
#include "smart/smart_file.h"

namespace kvl {
namespace {

// An attribute table entry: ID, flags low byte, value, worst and the six raw bytes.
SmartSector WithEntry(int position, std::array<uint8_t, 12> entry, SmartSector s = {}) {
    // The attribute table starts at byte 2 with 12-byte entries, so position 1 fills bytes 14 to
    // 25. The sector is taken by value, so calls chain by passing the previous result back in.
    std::copy(entry.begin(), entry.end(), s.begin() + 2 + 12 * position);
    return s;
}

// Decodes one entry on its own, with the vendor code defaulting to 0.
SmartAttributeRow Decode(std::array<uint8_t, 12> entry, uint8_t vendor = 0) {
    return DecodeAttribute(entry.data(), 0, vendor);
}

TEST(SmartNames, VendorVariantsAndUnknown) {
    // The vendor code renames only some IDs. Under vendor 1, ID 192 gets another name while vendor
    // 5 keeps the generic one; for ID 200 it is the other way round. IDs without a name, such as
    // 14 and 255, get the fixed "unknown attribut" text.
    const struct { uint8_t id, vendor; const char* name; } cases[] = {
        {1, 0, "Raw read error rate"},       {192, 0, "Power-off retract count"},
        {192, 1, "Emergency retract cycles"}, {192, 5, "Power-off retract count"},
        {195, 1, "ECC on the fly count"},    {200, 0, "Write error rate"},
        {200, 5, "Multi zone error rate"},   {200, 1, "Write error rate"},
        {206, 1, "Flying height"},           {206, 5, "Calibration Time"},
        {231, 0, "HDA Temperature"},         {254, 0, "G-SENSOR shock counter"},
        {14, 0, "unknown attribut"},         {255, 1, "unknown attribut"},
    };
    for (const auto& c : cases) EXPECT_EQ(AttributeName(c.id, c.vendor), c.name) << int{c.id} << "/" << int{c.vendor};
}

TEST(SmartNames, SignedByteText) {
    // Each byte is read as two's complement, so 0xF6 is 246 - 256 = -10 and 0x80 is -128.
    const struct { uint8_t b; const char* text; } cases[] = {
        {0x00, "0"}, {0x28, "40"}, {0x7F, "127"}, {0x80, "-128"}, {0xF6, "-10"}, {0xFF, "-1"}};
    for (const auto& c : cases) EXPECT_EQ(SignedByteText(c.b), c.text);
}

TEST(SmartDecode, RawMaskingTemperatureAndHealth) {
    // Temperature: byte 0 only, signed, with the degree sign; health as if the value were 90.
    SmartAttributeRow r = Decode({194, 0x22, 0, 10, 10, 0x28, 0, 0x33, 0, 0, 0, 0});
    // Raw byte 2 (0x33) is ignored. Only byte 0, 0x28 = 40, is shown, not 0x330028.
    EXPECT_EQ(r.rawText, "40\xC2\xB0" "C");
    EXPECT_EQ(r.raw, 40u);
    EXPECT_EQ(r.bullets, 4);
    // The health text is a leading space followed by one UTF-8 bullet (E2 80 A2) for each count in
    // bullets.
    EXPECT_EQ(r.health, " \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(Decode({194, 0, 0, 10, 10, 0xF6, 0, 0, 0, 0, 0, 0}).rawText, "-10\xC2\xB0" "C");
    // Reallocated sectors: the upper 16 bits are dropped; a non-zero count is red.
    r = Decode({5, 0x33, 0, 100, 100, 0x01, 0x00, 0x05, 0x00, 0, 0, 0});
    EXPECT_EQ(r.rawText, "1");
    EXPECT_TRUE(r.preFailure);
    EXPECT_EQ(AttributeCellColour(r, 6), 0xFF0000u);
    EXPECT_EQ(AttributeCellColour(Decode({5, 0, 0, 100, 100, 0, 0, 0x05, 0, 0, 0, 0}), 6), 0x008000u);
    // Only raw bytes 0-3 count; the full six are kept apart.
    r = Decode({9, 0x32, 0, 96, 96, 0x10, 0x27, 0, 0, 0x12, 0x34, 0});
    EXPECT_EQ(r.rawText, "10000");
    EXPECT_EQ(r.raw48, 0x341200002710u);
    EXPECT_FALSE(r.preFailure);
    // ID 191 keeps only byte 0. The bytes 34 12 would be 0x1234 = 4660, but raw is 0x34.
    EXPECT_EQ(Decode({191, 0, 0, 1, 1, 0x34, 0x12, 0, 0, 0, 0, 0}).raw, 0x34u);
    // A value of 253 gives 5 bullets, the most any row can have. A value of 19 gives none, leaving
    // the health text as just the space.
    EXPECT_EQ(Decode({1, 0, 0, 253, 1, 0, 0, 0, 0, 0, 0, 0}).bullets, 5);
    EXPECT_EQ(Decode({1, 0, 0, 19, 1, 0, 0, 0, 0, 0, 0, 0}).health, " ");
}

TEST(SmartDecode, TableStopsAtIdZeroAndTakesThresholdsByPosition) {
    // Thresholds are paired by entry position: entry i's threshold byte is at 2 + 12*i + 1. Entry
    // 0 therefore takes byte 3 (6) and entry 1 takes byte 15 (30). Entry 2 is all zero, so its ID
    // 0 ends the table and the ID 9 entry at position 3 gives no row: 2 rows.
    SmartSector data = WithEntry(0, {1, 0x0F, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    data = WithEntry(1, {7, 0x0F, 0, 78, 60, 0, 0, 0, 0, 0, 0, 0}, data);
    data = WithEntry(3, {9, 0x32, 0, 96, 96, 0, 0, 0, 0, 0, 0, 0}, data);  // after the ID 0 entry
    SmartSector thresholds{};
    thresholds[2] = 99;  // another drive's ID: the position decides
    thresholds[3] = 6;
    thresholds[15] = 30;
    const auto rows = DecodeAttributes(data, thresholds, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].threshold, 6);
    EXPECT_EQ(rows[1].threshold, 30);
    // An ID 0 at position 0 ends the table at once, so no rows come back even though later entries
    // remain.
    EXPECT_TRUE(DecodeAttributes(WithEntry(0, {0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0}, data), thresholds, 0).empty());
}

TEST(SmartDecode, TestListRowsAndMeter) {
    SmartSector s{};
    // Bytes 364 and 365 are little-endian 0x012C = 300, giving row 0. Bytes 372 and 373 appear
    // directly as rows 1 and 2. Byte 362 feeds row 3, shown as "01h". Byte 363's high nibble (0x18
    // gives 1) is row 4's value.
    s[362] = 0x01;
    s[363] = 0x18;
    s[364] = 0x2C;
    s[365] = 0x01;
    s[372] = 2;
    s[373] = 54;
    SmartTestRows rows = BuildTestRows(s);
    EXPECT_EQ(rows[0].value, "300");
    EXPECT_EQ(rows[1].value, "2");
    EXPECT_EQ(rows[2].value, "54");
    EXPECT_EQ(rows[3].text, "Unknown status");
    EXPECT_EQ(rows[3].value, "01h");
    EXPECT_EQ(TestCellColour(rows, 3, 1), 0x008000u);
    EXPECT_EQ(rows[4].text, "The self-test routine was aborted by the host");
    EXPECT_EQ(rows[4].value, "1");
    EXPECT_EQ(TestCellColour(rows, 4, 1), 0x800080u);
    EXPECT_EQ(TestCellColour(rows, 4, 2), 0x0000FFu);
    EXPECT_EQ(TestCellColour(rows, 0, 1), 0x000080u);
    // Meter = 10 minus the low nibble, with nibbles above 10 capped at 10. Worked values: 0x18
    // gives 10 - 8 = 2, 0x8A gives 0, 0xF3 gives 7, and 0xFC is capped to 10, giving 0.
    EXPECT_EQ(MeterPosition(0x18), 2);
    s[362] = 0x85;
    s[363] = 0x8A;
    rows = BuildTestRows(s);
    EXPECT_EQ(rows[3].text, "Off-line data collection was aborted by command from host");
    EXPECT_EQ(rows[3].value, "85h");
    EXPECT_EQ(rows[4].text, "The previous self-test completed having the read element of the test failed");
    // The high nibble of 0x8A is 8, so row 4's value is "8" and its text is the read-element
    // failure.
    EXPECT_EQ(rows[4].value, "8");
    EXPECT_EQ(MeterPosition(0x8A), 0);
    EXPECT_EQ(MeterPosition(0xF3), 7);
    EXPECT_EQ(MeterPosition(0xFC), 0);  // above 10 counts as 10
    // Self-test status 15 and off-line status 03h are both shown in 0xFF8000.
    EXPECT_EQ(SelfTestStatusColour(15), 0xFF8000u);
    EXPECT_EQ(OfflineStatusColour(0x03), 0xFF8000u);
}

TEST(SmartDecode, CellColours) {
    const SmartAttributeRow prefail = Decode({1, 0x0F, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    const SmartAttributeRow advisory = Decode({9, 0x32, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    const SmartAttributeRow pending = Decode({197, 0x33, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
    const SmartAttributeRow temp = Decode({190, 0x22, 0, 60, 60, 40, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(AttributeCellColour(prefail, 2), 0x008000u);
    EXPECT_EQ(AttributeCellColour(advisory, 2), 0x808080u);
    // ID 197 has the pre-failure flag (0x33), yet column 2 comes out 0x800080 rather than the
    // green of the ID 1 row.
    EXPECT_EQ(AttributeCellColour(pending, 2), 0x800080u) << "the ID overrides the pre-failure green";
    EXPECT_EQ(AttributeCellColour(temp, 2), 0x0000FFu);
    EXPECT_EQ(AttributeCellColour(temp, 6), 0x0000FFu);
    EXPECT_EQ(AttributeCellColour(advisory, 6), 0x800000u);
    // Index 1 is a placeholder, because column 2 varies by row. Indexing by column - 1 maps
    // columns 1, 3, 4 and 5 to fixed colours.
    const uint32_t fixed[] = {0x000080, 0, 0x008080, 0x808080, 0x808000};
    for (int column : {1, 3, 4, 5}) EXPECT_EQ(AttributeCellColour(advisory, column), fixed[column - 1]);
    EXPECT_EQ(AttributeCellColour(advisory, 7), 0x000000u);
}

TEST(SmartDecode, ClipboardTextIsPaddedByCharacters) {
    // The second row's raw bytes 24 D4 8A 09 are 0x098AD424 = 160093220. Decode passes no
    // thresholds, so both rows show 0 under Tresh.
    const std::vector<SmartAttributeRow> rows = {Decode({194, 0x22, 0, 38, 45, 38, 0, 0, 0, 0, 0, 0}),
                                                 Decode({195, 0x1A, 0, 69, 57, 0x24, 0xD4, 0x8A, 0x09, 0, 0, 0})};
    const std::string ruler(70, '-');
    // Column widths count characters, not bytes. The two-byte degree sign and each three-byte
    // bullet take one column each, so "38°C" pads as four characters.
    EXPECT_EQ(SmartClipboardText(rows),
              ruler + "\n  ID      Name                   Value  Worst  Tresh     Raw    Health\n" + ruler + "\n" +
                  "194 HDA Temperature                38     45      0     38\xC2\xB0" "C     "
                  "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\n"
                  "195 Hardware ECC recovered         69     57      0  160093220      "
                  "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\n");
}

TEST(SmartFile, LengthAndKindAreChecked) {
    const auto dir = test::ScratchDir("kvl_smart_file");
    SmartSector data{};
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // '/' and ':' are dropped from the model and serial, which are joined as
    // SMART_<model>_<serial>.bin.
    const auto path = SmartFilePath(dir, "KVL/MODEL", "SN:1");
    EXPECT_EQ(path.filename(), "SMART_KVLMODEL_SN1.bin");
    // The empty string here means the save succeeded.
    ASSERT_EQ(SaveSmartFile(path, data), "");
    EXPECT_EQ(std::filesystem::file_size(path), 512u);
    SmartSector loaded{};
    ASSERT_EQ(LoadSmartFile(path, loaded), SmartLoad::Ok);
    // Only bytes 0 to 401 are loaded, so byte 402 stays at the zero `loaded` started with, not the
    // 402 written.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 402, data.begin()));
    EXPECT_EQ(loaded[402], 0) << "only the decoded part is taken";

    std::filesystem::resize_file(path, 511);
    // Filling with 7 first lets the check below show that a rejected file leaves the buffer
    // unchanged.
    loaded.fill(7);
    EXPECT_EQ(LoadSmartFile(path, loaded), SmartLoad::TooShort);
    EXPECT_EQ(loaded[0], 7) << "untouched on failure";
    // A directory is refused as not a file, and a missing path as unopenable. A FIFO must also be
    // refused, without the open blocking for a writer.
    EXPECT_EQ(LoadSmartFile(dir, loaded), SmartLoad::NotAFile);
    EXPECT_EQ(LoadSmartFile(dir / "none.bin", loaded), SmartLoad::CannotOpen);
    const auto fifo = dir / "pipe.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadSmartFile(fifo, loaded), SmartLoad::NotAFile) << "refused without blocking";
}

// Random sectors, and the bytes the table treats specially, never upset the decoder.
TEST(SmartDecode, RandomSectorsDecodeWithinBounds) {
    // The fixed seed makes all 3000 rounds repeatable. Every third round fills the data with 0xFF,
    // so no entry has ID 0 and the whole table is read. The vendor code cycles from 0 to 6.
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        SmartSector data{}, thresholds{};
        for (auto& b : data) b = static_cast<uint8_t>(round % 3 == 0 ? 0xFF : byte(gen));
        for (auto& b : thresholds) b = static_cast<uint8_t>(byte(gen));
        const SmartDecoded d = DecodeSmartSectors(data.data(), thresholds.data(), static_cast<uint8_t>(round % 7));
        // Bytes 2 to 361 hold 360 / 12 = 30 entries, so no sector can yield more than 30 rows.
        ASSERT_LE(d.rows.size(), 30u);
        ASSERT_EQ(d.rowColours.size(), d.rows.size());
        for (const auto& r : d.rows) {
            ASSERT_NE(r.id, 0);
            ASSERT_LE(r.bullets, 5);
        }
        ASSERT_FALSE(d.tests[3].text.empty());
        // Per MeterPosition's capping rule, the meter must stay between 0 and 10 for any self-test
        // byte.
        ASSERT_TRUE(d.meter >= 0 && d.meter <= 10);
        ASSERT_FALSE(d.clipboard.empty());
    }
}

// s starts zeroed and nothing is checked, so a short or missing file leaves the remaining bytes 0.
SmartSector ReadSector(const std::filesystem::path& path) {
    SmartSector s{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size()));
    return s;
}

// The real drives' sectors against an independent decoder (skdump of libatasmart): the same IDs,
// values, worst values, six raw bytes and pre-failure flags; the displayed raw value where the
// masking here keeps what skdump shows as a count. The rows where the masking differs are printed.
TEST(SmartRealDrives, RowsAgreeWithSkdump) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(KVL_SHARED_DATA) / "drives";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    if (std::system("command -v skdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "skdump not installed";
    const auto scratch = test::ScratchDir("kvl_smart_skdump");
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path dir = entry.path();
        if (!fs::exists(dir / "smart.bin")) continue;
        SCOPED_TRACE(dir.filename().string());
        // skdump's blob: records of a 4-byte tag, a big-endian size and the payload.
        const fs::path blob = scratch / "drive.blob";
        {
            std::ofstream out(blob, std::ios::binary);
            for (const auto& [tag, file] : {std::pair{"IDFY", "identify.bin"}, std::pair{"SMDT", "smart.bin"},
                                            std::pair{"SMTH", "thresholds.bin"}}) {
                const SmartSector bytes = ReadSector(dir / file);
                // The big-endian bytes 00 00 02 00 are 0x200 = 512, the payload length of every
                // record.
                const char size[4] = {0, 0, 2, 0};
                out.write(tag, 4).write(size, 4).write(reinterpret_cast<const char*>(bytes.data()), 512);
            }
        }
        // skdump runs through the shell with stderr discarded; its stdout is gathered line by line
        // into text.
        FILE* pipe = popen(("skdump --load='" + blob.string() + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buf[512];
        while (fgets(buf, sizeof buf, pipe)) text += buf;
        pclose(pipe);

        const SmartSector data = ReadSector(dir / "smart.bin"), thresholds = ReadSector(dir / "thresholds.bin");
        const auto rows = DecodeAttributes(data, thresholds, 0);
        // The groups capture the ID, value, worst, threshold, the shown raw text (lazy, up to the
        // hex), the 12 hex raw digits and the attribute type.
        static const std::regex kRow(
            R"(^\s*(\d+) \S+\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*?)\s+0x([0-9a-f]{12}) (prefail|old-age))");
        std::istringstream in(text);
        std::string line;
        size_t seen = 0, beyondGap = 0;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, kRow)) continue;
            ++seen;
            const int id = std::stoi(m[1]);
            const auto row = std::find_if(rows.begin(), rows.end(), [id](const auto& r) { return r.id == id; });
            if (row == rows.end()) {
                // The table ends at the first ID 0; skdump reads on past it.
                const auto gap = std::find_if(data.begin() + 2, data.end(), [&](const uint8_t& b) {
                    return (&b - data.data() - 2) % 12 == 0 && b == 0;
                });
                const auto place = std::find_if(data.begin() + 2, data.begin() + 362, [&](const uint8_t& b) {
                    return (&b - data.data() - 2) % 12 == 0 && b == id;
                });
                EXPECT_GT(place, gap) << line;
                std::printf("%s: ID %d after the end of the table, skdump shows it\n", dir.filename().c_str(), id);
                ++beyondGap;
                continue;
            }
            EXPECT_EQ(row->value, std::stoi(m[2])) << line;
            EXPECT_EQ(row->worst, std::stoi(m[3])) << line;
            uint64_t raw = 0;
            const std::string hex = m[6];
            // The 12 digits are six bytes in sector order, raw byte 0 first, and the loop reverses
            // them into raw48's order. For example, "102700000000" becomes 0x2710.
            for (int k = 5; k >= 0; --k) raw = raw << 8 | std::stoul(hex.substr(static_cast<size_t>(2 * k), 2), nullptr, 16);
            EXPECT_EQ(row->raw48, raw) << line;
            EXPECT_EQ(row->preFailure, m[7] == "prefail") << line;
            // skdump pairs thresholds by ID; here they pair by position, which agrees when the
            // thresholds sector lists the same ID at the same place.
            const size_t at = static_cast<size_t>(2 + 12 * (row - rows.begin()));
            if (thresholds[at] == id) {
                EXPECT_EQ(row->threshold, std::stoi(m[4])) << line;
            }
            std::smatch count;
            const std::string pretty = m[5];
            // Only plain counts, optionally followed by " sectors", are compared. Other renderings
            // skdump prints are skipped.
            if (!std::regex_match(pretty, count, std::regex(R"((\d+)( sectors)?)"))) continue;
            // For these IDs the raw value here is masked, so a mismatch is printed rather than
            // failed. Other IDs must match whenever the six bytes fit in 32 bits.
            const bool masked = id == 5 || id == 196 || id == 197 || id == 198 || id == 191 || id == 221;
            if (!masked && raw <= 0xFFFFFFFFu) {
                EXPECT_EQ(std::to_string(row->raw), count[1].str()) << line;
                continue;
            }
            if (std::to_string(row->raw) != count[1].str()) {
                std::printf("%s: ID %d shows %s, skdump %s\n", dir.filename().c_str(), id, row->rawText.c_str(),
                            pretty.c_str());
            }
        }
        // Every skdump row must be either a matched row or one counted beyond the table's end.
        EXPECT_EQ(seen, rows.size() + beyondGap);
        ++compared;
    }
    EXPECT_EQ(compared, 8);
}

}  // namespace
}  // namespace kvl
