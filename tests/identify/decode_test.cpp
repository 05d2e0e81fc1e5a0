/*
 * Checks how IDENTIFY words become a DrivePassport and how that passport becomes rows, colours,
 * sizes and texts. DecodeIdentify fills the passport from the words and returns the max LBA. For
 * features the drive lacks, it leaves the passport's earlier values in place, which is why several
 * tests reuse one passport across calls. BuildPassportRows reads both the words and the decoded
 * passport, plus the probe results. PassportCellColour picks each cell's colour, and SizeText,
 * PanesFor and the clipboard functions turn the same data into display text.
 */
#include <gtest/gtest.h>

#include "base/size_text.h"
#include "sample_identify.h"
#include "passport_fixture.h"
#include "identify/identify_decode.h"
#include "identify/passport_report.h"

namespace kvl {
namespace {

using test::PutText;
using test::SampleIdentify;

// With every word zero, no LBA or AAM support is reported. So the preset MaxLba and AamValue
// survive, each text field collapses to a single blank, and row 3 says LBA is missing.
TEST(IdentifyDecode, AllZeroBlock) {
    IdentifyWords w{};
    DrivePassport p;
    p.MaxLba = 12345;
    p.AamValue = 77;
    EXPECT_EQ(DecodeIdentify(w, p), 0);
    EXPECT_EQ(p.Model, " ");
    EXPECT_EQ(p.Serial, " ");
    EXPECT_EQ(p.Firmware, " ");
    EXPECT_EQ(p.MaxLba, 12345) << "without LBA the size keeps its value";
    EXPECT_EQ(p.AamValue, 77) << "without AAM the level keeps its value";
    EXPECT_TRUE(InvalidGeometry(w));
    const auto rows = BuildPassportRows(w, p, {}, false);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[3], (PassportRow{"Disk size:", "LBA not supported", ""}));
}

// IdentifyText trims both ends and turns each byte below a blank or above 'z' into one blank. So
// the four non-ASCII bytes give four blanks, and an all-blank field becomes one blank.
TEST(IdentifyDecode, TextFieldRule) {
    struct Case {
        const char* name;
        std::string raw;
        std::string want;
    } cases[] = {
        {"trimmed both ends", "  WDC WD2500JB  ", "WDC WD2500JB"},
        {"above z becomes blank", "AB{C}D~E|", "AB C D E"},
        {"control bytes blank", std::string("A\x01" "B\x1F" "C"), "A B C"},
        {"Cyrillic bytes blank", "X\xD0\x9F\xD1\x80Y", "X    Y"},
        {"only blanks", "     ", " "},
    };
    for (const auto& c : cases) {
        IdentifyWords w{};
        PutText(w, 27, 20, c.raw.c_str());
        EXPECT_EQ(IdentifyText(w, 27, 20), c.want) << c.name;
    }
}

// Words 60-61 give 0x0FFFFFFF, and words 100-103 hold the 48-bit size lowest word first, so word
// 102 = 1 is 2^32. While word 83 bit 10 is set, the 48-bit value wins; clearing it sends the
// decode back to words 60-61.
TEST(IdentifyDecode, SizeFrom48BitWordsEvenWith28BitWordsFull) {
    IdentifyWords w = SampleIdentify();
    w[60] = 0xFFFF;
    w[61] = 0x0FFF;
    w[100] = 0x0000; w[101] = 0x0000; w[102] = 0x0001; w[103] = 0x0000;  // 2^32 sectors
    DrivePassport p;
    EXPECT_EQ(DecodeIdentify(w, p), int64_t{1} << 32);
    w[83] &= ~(1 << 10);
    EXPECT_EQ(DecodeIdentify(w, p), 0x0FFFFFFF);
}

// ATA addresses at most 2^48 sectors: a larger 48-bit size is invalid data, never a negative or
// absurd size; the size then comes from words 60-61 and the row's remark says why.
TEST(IdentifyDecode, SizeAbove48BitsFallsBackToThe28BitWords) {
    struct Case {
        const char* name;
        uint16_t w103, w102, w101, w100;
        int64_t maxLba;
        const char* remark;
    } cases[] = {
        {"2^48 exactly is valid", 0x0001, 0x0000, 0x0000, 0x0000, int64_t{1} << 48, "137438953472 Mb"},
        {"2^48 + 1", 0x0001, 0x0000, 0x0000, 0x0001, 0x0FFFFFFF, "131071 Mb, bad 48-bit size"},
        {"all ones (-1 as signed)", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0FFFFFFF, "131071 Mb, bad 48-bit size"},
        {"2^63 and more", 0x8000, 0x0000, 0x3A38, 0x2130, 0x0FFFFFFF, "131071 Mb, bad 48-bit size"},
    };
    // The remark is the size in Mb: 2^48 / 2048 = 137438953472, while the fallback 0x0FFFFFFF /
    // 2048 = 131071.99 is cut to 131071 and gets the bad-size note. Lba48Supported stays true even
    // when the 48-bit size is rejected.
    for (const Case& c : cases) {
        IdentifyWords w = SampleIdentify();
        w[60] = 0xFFFF;
        w[61] = 0x0FFF;
        w[100] = c.w100; w[101] = c.w101; w[102] = c.w102; w[103] = c.w103;
        DrivePassport p;
        EXPECT_EQ(DecodeIdentify(w, p), c.maxLba) << c.name;
        EXPECT_EQ(p.MaxLba, c.maxLba) << c.name;
        EXPECT_TRUE(p.Lba48Supported) << c.name;
        const auto rows = BuildPassportRows(w, p, {}, false);
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[3].remark, c.remark) << c.name;
    }
}

TEST(IdentifyDecode, SetRulesKeepPreviousValues) {
    // The sample drive has SMART on, UDMA 5, AAM 0x80, APM 0xFE and a 60-minute erase; p is reused
    // so the second decode can show what it keeps.
    IdentifyWords w = SampleIdentify();
    DrivePassport p;
    DecodeIdentify(w, p);
    EXPECT_TRUE(p.SmartEnabled);
    EXPECT_EQ(p.UdmaMode, 5);
    EXPECT_EQ(p.AamValue, 0x80);
    EXPECT_EQ(p.ApmValue, 0xFE);
    EXPECT_EQ(p.EraseMinutes, 60);
    // A drive that supports none of them: enabled flags and levels keep the previous values,
    // the UDMA mode falls back to 0.
    w[82] = 0; w[83] = 0; w[85] = 0; w[49] = 0; w[128] = 0; w[94] = 0; w[91] = 0; w[89] = 0;
    DecodeIdentify(w, p);
    EXPECT_TRUE(p.SmartEnabled);
    EXPECT_EQ(p.AamValue, 0x80);
    EXPECT_EQ(p.ApmValue, 0xFE);
    EXPECT_EQ(p.EraseMinutes, 60);
    EXPECT_EQ(p.UdmaMode, 0);
    // Word 88 bit 0 is not looked at; the highest of bits 1..6 wins; bit 7 is ignored.
    w = SampleIdentify();
    // Traced: 0x0006 has bits 1 and 2, so 2; 0x007F tops out at bit 6; 0x0080 has only bit 7, so
    // 0; 0x0021 has bits 0 and 5, so 5.
    for (auto [word88, mode] : {std::pair{0x0001, 0}, {0x0006, 2}, {0x007F, 6}, {0x0080, 0}, {0x0021, 5}}) {
        w[88] = static_cast<uint16_t>(word88);
        DecodeIdentify(w, p);
        EXPECT_EQ(p.UdmaMode, mode) << std::hex << word88;
    }
}

// VendorCodeOf tests the upper-cased model for substrings in a fixed order, so a model matching
// several rules takes the first rule's code. Any model containing ST, even inside a word, gets
// code 4, and 0 means no rule matched.
TEST(IdentifyDecode, VendorTable) {
    struct Case {
        const char* model;
        uint8_t code;
    } cases[] = {
        {"FUJITSU MHY2120BH", 1}, {"IBM-DTLA-307030", 13}, {"IC25N040ATMR04 IBM", 2}, {"HTS541010G9SA00", 2},
        {"HDS722525VLAT80", 2},   {"Maxtor 6Y080L0", 3},  {"SEAGATE X", 4},          {"ST320410A", 4},
        {"WDC WD2500JB-00REA0", 5}, {"TOSHIBA MK1651GSY", 6}, {"HITACHI X", 7},      {"SAMSUNG HD501LJ", 8},
        {"CONNER CFS", 9},        {"QUANTUM LANTIS", 12}, {"QUANTUM LP AS", 11},     {"QUANTUM FIREBALL", 10},
        {"MCCOE64GEMPP", 0},      {"INTEL SSDSA2CW120G3", 0},
        {"MASTER DISK", 4},       // the plain "ST" test
        {"IBM-DTLA WD", 13},      // DTLA before IBM and WD
        {"wd lower case", 5},     // the model is upper-cased first
    };
    for (const auto& c : cases) EXPECT_EQ(VendorCodeOf(c.model), c.code) << c.model;
}

TEST(IdentifyDecode, VendorRemarks) {
    EXPECT_EQ(VendorRemark(13), "IBM DTLA. Хм, странно что он еще жив...");
    EXPECT_EQ(VendorRemark(9), "Conner?! И где вы только берете эту гадость?");
    EXPECT_EQ(VendorRemark(11), "Aaaa, подсунули Quantum AS! Ну почему мне?!");
    EXPECT_EQ(VendorRemark(12), "Aaaa, подсунули Quantum AS, к тому же он дохлый!");
    // Among the tested codes, only 9, 11, 12 and 13 carry a remark.
    for (uint8_t code : {0, 1, 2, 4, 5, 10}) EXPECT_TRUE(VendorRemark(code).empty()) << int(code);
}

TEST(PassportRows, FullPassportOfTheSampleDrive) {
    // Words 117, 119 and 206 make the ATA-8 and Sector rows appear. Each size is sectors / 2048,
    // rounded down: 156258304 gives 76298 Mb, the native 156260352 gives 76299, and CHS
    // 16383*16*63 = 16514064 gives 8063. State 0xFF prints Active.
    IdentifyWords w = SampleIdentify();
    w[117] = 0x0100;
    w[119] = 0x4016;
    w[206] = 0x0001;
    DrivePassport p;
    DecodeIdentify(w, p);
    p.HpaSupported = true;
    p.NativeMaxLba = 156258304 + 2048;
    PassportProbes probes{true, true, true, 0xFF};
    const std::vector<PassportRow> want = {
        {"Model:", "KORVELIN TEST DRIVE", ""},
        {"Firmware:", "FW1.0", ""},
        {"Serial:", "SN0001", ""},
        {"Disk size:", "156258304 LBAs", "76298 Mb"},
        {"**Real:", "156260352 LBAs", "76299 Mb"},
        {"CHS:", "16383/16/63", "8063 Mb"},
        {"SMART:", "Enabled, Errlog, Selftest", ""},
        {"CACHE:", "8192k; L/A=ON; Wr=ON; ", "ok"},
        {"Support:", "LBA, HPA, AAM, APM, DMA", "UDMA-5"},
        {"AAM val:", "128", "Minimum"},
        {"APM val:", "254", "Maximum"},
        {"Erase:", "~60 minutes", ""},
        {"Status:", "Passed", ""},
        {"Spindle:", "Active", ""},
        {"Security:", "OFF", ""},
        {"ATA-8:", "SCT, SFDLM, WrUnk, W-R-V", " "},
        {"Sector:", "512 bytes", " "},
    };
    EXPECT_EQ(BuildPassportRows(w, p, probes, true), want);
}

TEST(PassportRows, ConditionalRowsAndRemarks) {
    // No DMA lists PIO with no UDMA remark. Word 21 = 0 gives Unk.size, and clearing word 85 bit 6
    // turns L/A off and earns the '!' remark. The probes {true, false, false, 0} give a failed
    // status and no Spindle row.
    IdentifyWords w = SampleIdentify();
    w[49] &= ~(1 << 8);  // no DMA
    w[21] = 0;
    w[85] &= ~(1 << 6);
    w[83] |= 1;  // DLM
    DrivePassport p;
    DecodeIdentify(w, p);
    auto rows = BuildPassportRows(w, p, {true, false, false, 0}, false);
    // find holds rows by reference, so it searches each later reassignment of rows too.
    auto find = [&](const char* label) -> const PassportRow* {
        for (const auto& r : rows) if (r.label == label) return &r;
        return nullptr;
    };
    EXPECT_EQ(find("Support:")->value, "LBA, AAM, APM, DLM, PIO");
    EXPECT_EQ(find("Support:")->remark, "");
    EXPECT_EQ(*find("CACHE:"), (PassportRow{"CACHE:", "Unk.size; L/A=OFF; Wr=ON; ", "!"}));
    EXPECT_EQ(find("Status:")->value, "*Failed");
    EXPECT_EQ(find("Spindle:"), nullptr) << "no Spindle row when CHECK POWER MODE failed";
    EXPECT_EQ(find("ATA-8:"), nullptr);
    EXPECT_EQ(find("Sector:"), nullptr);
    // DMA without a UDMA bit: "UDMA-0".
    w = SampleIdentify();
    w[88] = 0;
    DecodeIdentify(w, p);
    rows = BuildPassportRows(w, p, {}, false);
    EXPECT_EQ(find("Support:")->remark, "UDMA-0");
    EXPECT_EQ(find("Status:"), nullptr) << "no Status row without the full passport";
    // Spindle states.
    for (auto [state, text] : {std::pair<uint8_t, const char*>{0x00, "Standby"}, {0xFF, "Active"}, {0x80, "Unknown"}}) {
        rows = BuildPassportRows(w, p, {true, true, true, state}, false);
        EXPECT_EQ(find("Spindle:")->value, text);
    }
}

TEST(PassportRows, LevelClasses) {
    // 0x80 and 0xFE are the named ends; the other levels above 0x80 count as Enabled, and 0x00 to
    // 0x7F as Disabled.
    const std::pair<uint8_t, const char*> cases[] = {{0x80, "Minimum"}, {0xFE, "Maximum"}, {0xFF, "Enabled"},
                                                     {0x81, "Enabled"}, {0x00, "Disabled"}, {0x7F, "Disabled"}};
    for (auto [level, text] : cases) EXPECT_EQ(LevelClass(level), text) << int(level);
}

TEST(PassportRows, SecurityRow) {
    struct Case {
        const char* name;
        uint16_t w128;
        const char* value;
        const char* remark;
    } cases[] = {
        {"not supported", 0x0000, "Not supported", ""},
        {"supported, off", 0x0001, "OFF", ""},
        {"off, frozen", 0x0009, "OFF, Frozen", ""},
        {"on, high, locked, frozen", 0x000F, "ON, High, Locked, Frozen", ""},
        {"on, max, unlocked", 0x0103, "ON, Max, Unlocked", ""},
        {"on, expired", 0x0017, "ON, High, Locked", "*Expired"},
        {"expired ignored when off", 0x0011, "OFF", ""},
    };
    // Traced from the cases: bit 0 is support, bit 1 on, bit 2 locked, bit 3 frozen, bit 4 expired
    // and bit 8 the Max level. In 0x0011, expired comes without bit 1, so no remark is given.
    for (const auto& c : cases) {
        IdentifyWords w{};
        w[128] = c.w128;
        DrivePassport p;
        DecodeIdentify(w, p);
        const PassportRow r = SecurityRow(w[128], p);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.remark, c.remark) << c.name;
    }
    // Locked is shown red, OFF green.
    EXPECT_EQ(PassportCellColour(8, 2, {"Security:", "ON, High, Locked, Frozen", ""}, false), rgb::kRed);
    EXPECT_EQ(PassportCellColour(8, 2, {"Security:", "OFF", ""}, false), rgb::kGreen);
}

TEST(PassportColours, CellColours) {
    using namespace rgb;
    // CACHE column 3 follows its remark ('ok' green, '!' red). Erase is red for the bare value 60.
    // Status and Spindle turn red on *Failed and Standby. With colours off, every cell gives
    // nullopt.
    struct Case {
        int row, column;
        PassportRow r;
        uint32_t want;
    } cases[] = {
        {0, 1, {"Model:", "X", ""}, kNavy},
        {0, 2, {"Model:", "X", ""}, kNavy},
        {1, 2, {"Firmware:", "X", ""}, kGreen},
        {2, 2, {"Serial:", "X", ""}, kNavy},
        {2, 3, {"Serial:", "X", "ok"}, kNavy},
        {3, 2, {"Disk size:", "X", ""}, kBlue},
        {3, 3, {"Disk size:", "X", "!"}, kBlue},
        {3, 0, {"**Real:", "X", ""}, kBlue},
        {4, 2, {"**Real:", "X", ""}, kRed},
        {5, 2, {"CHS:", "1/2/3", ""}, kNavy},
        {6, 2, {"SMART:", "Enabled", ""}, kGreen},
        {7, 2, {"CACHE:", "x", "ok"}, kNavy},
        {7, 3, {"CACHE:", "x", "ok"}, kGreen},
        {7, 3, {"CACHE:", "x", "!"}, kRed},
        {7, 3, {"Model:", "x", ""}, kTeal},
        {8, 2, {"Support:", "LBA", ""}, kBlue},
        {9, 2, {"AAM val:", "128", ""}, kPurple},
        {10, 2, {"APM val:", "254", ""}, kPurple},
        {11, 2, {"Erase:", "~60 minutes", ""}, kPurple},
        {11, 2, {"Erase:", "60", ""}, kRed},
        {12, 2, {"Status:", "Passed", ""}, kGreen},
        {12, 2, {"Status:", "*Failed", ""}, kRed},
        {13, 2, {"Spindle:", "Active", ""}, kGreen},
        {13, 2, {"Spindle:", "Standby", ""}, kRed},
        {14, 2, {"Sector:", "512 bytes", ""}, kBlue},
        {14, 2, {"ATA-8:", "SCT", ""}, kNavy},
        {14, 0, {"ATA-8:", "SCT", ""}, kBlack},
        {14, 2, {"Security:", "", ""}, kRed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PassportCellColour(c.row, c.column, c.r, false), c.want)
            << c.r.label << " row " << c.row << " column " << c.column;
        EXPECT_EQ(PassportCellColour(c.row, c.column, c.r, true), std::nullopt) << "colours disabled";
    }
}

TEST(SizeText, Boundaries) {
    // The thresholds sit on the sector count. Below 20479 the text is sectors / 2 in kb; up to
    // 20479998 it is sectors / 2048 in Mb; from 20479999 it is that Mb / 1000 with a tilde, so
    // 976773168 gives 476940 Mb and ~476 Gb. Mode 1 drops the unit, mode 2 also drops the tilde.
    struct Case {
        uint8_t mode;
        int64_t sectors;
        const char* want;
    } cases[] = {
        {0, 0, "0 kb"},          {0, 16000, "8000 kb"},     {0, 20478, "10239 kb"}, {0, 20479, "9 Mb"},
        {0, 1000000, "488 Mb"},  {0, 20479998, "9999 Mb"},  {0, 20479999, "~9 Gb"}, {1, 20479999, "~9"},
        {2, 20479999, "9"},      {1, 20478, "10239"},       {3, 1000000, "488"},
        {0, 976773168, "~476 Gb"},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.mode, c.sectors), c.want) << int(c.mode) << " " << c.sectors;
}

TEST(PassportPanes, Texts) {
    DrivePassport p;
    p.Model = "M";
    p.Serial = "S";
    p.Firmware = "F";
    p.MaxLba = 976773168;
    // PanesFor prefixes the serial and firmware, and gives the size in LBAs with its mode-0 size
    // text.
    EXPECT_EQ(PanesFor(p), (PassportPanes{"M", "SN: S", "Fw: F", "976773168 LBA (~476 Gb)"}));
    EXPECT_EQ(FailedPanes(), (PassportPanes{"Passport error!", "", "", ""}));
    EXPECT_EQ(PassportPanes().hdPn1, "Press 'Passport' to init drive");
}

TEST(Clipboard, PaddedLines) {
    const std::vector<PassportRow> rows = {{"Model:", "ST320410A", ""},
                                           {"CACHE:", "1024k; L/A=ON; Wr=ON; ", "ok"},
                                           {"LongerLabel:", std::string(30, 'v'), "remark-longer"}};
    // Labels are right-aligned, and values and remarks are padded to fixed widths. A longer label
    // or value is not cut, so the 30-character value runs straight into its remark.
    EXPECT_EQ(PassportClipboardText(rows),
              "    Model: ST320410A                           \n"
              "    CACHE: 1024k; L/A=ON; Wr=ON;      ok       \n"
              "LongerLabel: " + std::string(30, 'v') + "remark-longer\n");
    const std::vector<std::vector<std::string>> pci = {{"Intel", "82801 IDE", "01.1", "01F0", "03F6"}};
    EXPECT_EQ(ListClipboardText(pci, 6), "Intel    82801 IDE     01.1     01F0   03F6  \n");
}

}  // namespace
}  // namespace kvl
