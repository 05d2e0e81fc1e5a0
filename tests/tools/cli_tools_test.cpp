// korvelin-cli partitions and pci on the virtual drive, and the partition viewer against
// images made by the standard tools (sfdisk, mkfs.vfat), whose own reading of the same image
// (sfdisk --json) the rows must agree with.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "scratch_dir.h"

namespace kvl::test {
namespace {

// Runs the CLI under the shell with a 60-second kill timeout, pointing it at the source tree's
// profile directory. By default stderr is merged into `out`.
CliRun Cli(const std::string& args, bool withErrors = true) {
    const std::string cmd = "KVL_PROFILE_DIR='" + std::string(KVL_SOURCE_DIR) + "/profiles' timeout -s KILL 60 '" + KVL_CLI_PATH + "' " +
                            args + (withErrors ? " 2>&1" : " 2>/dev/null");
    return RunCommandLine(cmd);
}

// stderr is dropped here so that only stdout reaches the JSON parser.
nlohmann::json Json(const std::string& args) { return nlohmann::json::parse(Cli(args, false).out); }

// Uses the shell builtin `command -v`; exit status 0 means the tool is on PATH.
bool Have(const char* tool) { return RunCommandLine(std::string("command -v ") + tool + " >/dev/null 2>&1").status == 0; }

// Runs a shell line in `dir`; false when it failed.
bool Sh(const std::filesystem::path& dir, const std::string& line) {
    // Output is discarded; only the exit status is kept.
    return RunCommandLine("cd '" + dir.string() + "' && (" + line + ") >/dev/null 2>&1").status == 0;
}

std::vector<std::string> LogTexts(const nlohmann::json& j) {
    std::vector<std::string> out;
    for (const auto& l : j["log"]) out.push_back(l["text"]);
    return out;
}

// `kind` is the log line's numeric kind as the CLI writes it, and both text and kind must match.
bool HasLine(const nlohmann::json& j, const std::string& text, int kind) {
    for (const auto& l : j["log"])
        if (l["text"] == text && l["kind"] == kind) return true;
    return false;
}

struct Images : testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        // Skips the tests when either tool is missing, so a machine without them reports skipped
        // tests instead of failures.
        if (!Have("sfdisk") || !Have("mkfs.vfat")) GTEST_SKIP() << "sfdisk or mkfs.vfat missing (packages fdisk, dosfstools)";
        dir = ScratchDir("partition_images");
    }
    // Quoted so the path survives the shell word splitting in Cli and RunCommandLine.
    std::string Image(const std::string& name) const { return "'" + (dir / name).string() + "'"; }
    nlohmann::json Sfdisk(const std::string& name) const {
        return nlohmann::json::parse(RunCommandLine("sfdisk --json " + Image(name) + " 2>/dev/null").out)["partitiontable"];
    }
    // A 128 MiB image: FAT32 primary, an extended partition with FAT16, FAT12 and Linux logical
    // partitions, then an NTFS primary behind the extended entry.
    void MakeMbr() {
        // 128 MiB is 262144 sectors. The extended entry covers sectors 83968 to 124927 and holds
        // the three logical partitions, and the NTFS entry after it is the third primary and ends
        // at 131071.
        ASSERT_TRUE(Sh(dir, "truncate -s 128M mbr.img && printf 'label: dos\\nstart=2048, size=81920, type=c, bootable\\n"
                            "start=83968, size=40960, type=5\\nstart=86016, size=16384, type=6\\n"
                            "start=104448, size=4096, type=1\\nstart=110592, size=8192, type=83\\n"
                            "start=126976, size=4096, type=7\\n' | sfdisk -q mbr.img"));
        // mkfs.vfat counts blocks of 1 KiB, so 40960 blocks fill the 81920-sector FAT32 partition.
        // The same holds for the FAT16 and FAT12 sizes below.
        ASSERT_TRUE(Sh(dir, "mkfs.vfat -F 32 -s 1 -n SYSVOL --offset=2048 mbr.img 40960"));
        ASSERT_TRUE(Sh(dir, "mkfs.vfat -F 16 -s 1 -n DATA16 --offset=86016 mbr.img 8192"));
        ASSERT_TRUE(Sh(dir, "mkfs.vfat -F 12 -s 2 -n TINY12 --offset=104448 mbr.img 2048"));
    }
    void MakeGpt() {
        ASSERT_TRUE(Sh(dir, "truncate -s 64M gpt.img && printf 'label: gpt\\n"
                            "start=2048, size=20480, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI System\"\\n"
                            "start=22528, size=30720, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"root fs\"\\n"
                            "start=53248, size=8192, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"swap\"\\n' "
                            "| sfdisk -q gpt.img"));
        ASSERT_TRUE(Sh(dir, "mkfs.vfat -F 16 -s 1 -n ESPVOL --offset=2048 gpt.img 10240"));
    }
};

TEST_F(Images, BootRecordChainAgreesWithSfdisk) {
    MakeMbr();
    const nlohmann::json mine = Json("--image " + Image("mbr.img") + " partitions --json");
    const nlohmann::json theirs = Sfdisk("mbr.img");
    ASSERT_EQ(theirs["label"], "dos");
    // What the walk lists: every primary (the NTFS one behind the extended entry too), then
    // every logical partition; the free space starts behind the NTFS one, which ends last.
    std::vector<nlohmann::json> expected;
    // sfdisk lists partitions by number: FAT32 (1), extended (2), NTFS (3), then logicals 5 to 7.
    // Dropping the extended entry gives the order of the rows.
    for (const auto& p : theirs["partitions"])
        if (p["type"] != "5") expected.push_back(p);
    // The extra row is the trailing free space.
    ASSERT_EQ(mine["rows"].size(), expected.size() + 1);
    // " -" marks partitions without a FAT volume label: NTFS, which was never formatted, and
    // Linux.
    const char* labels[] = {"SYSVOL", " -", "DATA16", "TINY12", " -"};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = mine["rows"][i];
        const int64_t start = expected[i]["start"], size = expected[i]["size"];
        EXPECT_EQ(row["start"], std::to_string(start));
        EXPECT_EQ(row["end"], std::to_string(start + size - 1));
        EXPECT_EQ(row["boot"], expected[i].value("bootable", false) ? "Yes" : "Not");
        EXPECT_EQ(row["name"], labels[i]);
    }
    EXPECT_EQ(mine["rows"][0]["system"], "FAT-32");
    EXPECT_EQ(mine["rows"][1]["system"], "NTFS");
    EXPECT_EQ(mine["rows"][4]["system"], "Linux");
    EXPECT_EQ(mine["rows"].back()["system"], "free space");
    // The free space begins just past the NTFS partition's last sector, 126976 + 4096 - 1 =
    // 131071.
    EXPECT_EQ(mine["rows"].back()["start"], "131072");
    EXPECT_EQ(mine["rows"].back()["end"], "262144");
    EXPECT_TRUE(mine["ok"]);
    EXPECT_EQ(LogTexts(mine)[0], "Partinion analizer v1.1");
    EXPECT_TRUE(HasLine(mine, "Found abstract MBR, LBA 83968", 1));

    // The text form prints the same rows after the log lines.
    const CliRun text = Cli("--image " + Image("mbr.img") + " partitions --no-names");
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(Has(text, "Partinion analizer v1.1"));
    // --no-names leaves out volume labels, so the start sector appears but DATA16 does not.
    EXPECT_TRUE(Has(text, "86016")) << text.out;
    EXPECT_FALSE(Has(text, "DATA16"));
}

TEST_F(Images, LoopingChainMadeByHandStopsAndKeepsTheRows) {
    MakeMbr();
    // The logical tables where sfdisk put them, from the walk's own lines.
    const nlohmann::json before = Json("--image " + Image("mbr.img") + " partitions --json --no-names");
    // The first table sits at the extended partition's own start. The later ones are logged
    // relative to it and are turned into absolute sectors by adding 83968.
    std::vector<int64_t> tables = {83968};
    for (const auto& l : before["log"]) {
        const std::string t = l["text"];
        // 24 is the length of the "Found abstract MBR, LBA " prefix.
        if (t.rfind("Found abstract MBR, LBA ", 0) == 0 && t != "Found abstract MBR, LBA 83968")
            tables.push_back(83968 + std::stoll(t.substr(24)));
    }
    ASSERT_EQ(tables.size(), 3u);
    // The last table gets a link back to the second one.
    std::fstream f(dir / "mbr.img", std::ios::in | std::ios::out | std::ios::binary);
    // Byte 462 is the second 16-byte entry of the table's boot record (446 + 16), the slot that
    // links to the next table.
    const int64_t at = tables[2] * 512 + 462;
    // The entry has type 05h, a start relative to the extended partition as a little-endian 32-bit
    // number in bytes 8 to 11, and a length of 16 sectors.
    const uint8_t entry[16] = {0, 0, 0, 0, 0x05, 0, 0, 0,
                               static_cast<uint8_t>((tables[1] - 83968) & 0xFF), static_cast<uint8_t>(((tables[1] - 83968) >> 8) & 0xFF),
                               static_cast<uint8_t>(((tables[1] - 83968) >> 16) & 0xFF), 0, 0x10, 0, 0, 0};
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(entry), 16);
    f.close();
    const CliRun r = Cli("--image " + Image("mbr.img") + " partitions --json --no-names", false);
    // The walk reports the loop with exit status 1 yet still prints its rows.
    EXPECT_EQ(r.status, 1);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(HasLine(j, "Extended partition chain loops back to LBA " + std::to_string(tables[1]) + ", walk stopped", 4))
        << r.out;
    // The loop adds no rows: the table list is the same as before the link was written.
    EXPECT_EQ(j["rows"].size(), before["rows"].size());
}

TEST_F(Images, GuidTableAgreesWithSfdiskAndSurvivesALostPrimaryHeader) {
    MakeGpt();
    const nlohmann::json theirs = Sfdisk("gpt.img");
    ASSERT_EQ(theirs["label"], "gpt");
    // Zeroing sector 1 wipes the primary GPT header. The 64 MiB image has 131072 sectors, so its
    // backup header sits at LBA 131071.
    ASSERT_TRUE(Sh(dir, "cp gpt.img lost.img && dd if=/dev/zero of=lost.img bs=512 seek=1 count=1 conv=notrunc"));
    for (const char* image : {"gpt.img", "lost.img"}) {
        SCOPED_TRACE(image);
        const nlohmann::json mine = Json("--image " + Image(image) + " partitions --json");
        const auto& rows = mine["rows"];
        // Both images must give the same rows, showing the backup header yields the same table.
        ASSERT_EQ(rows.size(), theirs["partitions"].size() + 2);  // the protective entry, the entries, the free space
        EXPECT_EQ(rows[0]["system"], "Unkn EE");
        EXPECT_EQ(rows[0]["n"], "-");
        for (size_t i = 0; i < theirs["partitions"].size(); ++i) {
            const auto& p = theirs["partitions"][i];
            const auto& row = rows[i + 1];
            const int64_t start = p["start"], size = p["size"];
            EXPECT_EQ(row["n"], std::to_string(i + 1));
            EXPECT_EQ(row["start"], std::to_string(start));
            EXPECT_EQ(row["end"], std::to_string(start + size - 1));
            EXPECT_EQ(row["gpt_name"], p["name"]);
            EXPECT_EQ(row["type_guid"], p["type"]);
        }
        EXPECT_EQ(rows[1]["system"], "EFI system");
        EXPECT_EQ(rows[1]["name"], "ESPVOL");
        EXPECT_EQ(rows[2]["system"], "Linux filesystem");
        EXPECT_EQ(rows[3]["system"], "Linux swap");
        // The free space starts at 61440, right after swap (53248 + 8192).
        EXPECT_EQ(rows.back()["start"], "61440");
    }
    const nlohmann::json lost = Json("--image " + Image("lost.img") + " partitions --json");
    EXPECT_TRUE(HasLine(lost, "GPT header at LBA 1 damaged: no signature", 4));
    EXPECT_TRUE(HasLine(lost, "Backup GPT header at LBA 131071: OK, the table is read from the backup", 3));
}

TEST(CliTools, ImageOptionRefusesWhatIsNoImage) {
    const CliRun r = Cli("--image /nonexistent/disk.img partitions");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Has(r, "no such image file")) << r.out;
    // An unknown option exits with status 2, unlike the failure above.
    EXPECT_EQ(Cli("partitions --bogus").status, 2);
}

TEST(CliTools, PciScanOfTheVirtualMachine) {
    const nlohmann::json j = Json("pci --json");
    ASSERT_EQ(j["rows"].size(), 4u);
    EXPECT_EQ(j["rows"][0]["name"], "i82801EB/ER");
    EXPECT_EQ(j["rows"][0]["base"], "01F0");
    EXPECT_EQ(j["rows"][3]["alt"], "CC02");
    EXPECT_EQ(LogTexts(j)[0], "PCI Bus Scan...");
    EXPECT_EQ(LogTexts(j)[1], "PCI configuration through ports CF8/CFC");
    const CliRun all = Cli("pci --all --mf");
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(Has(all, "Intel/ID 24D3*, BUS: 0/DEV: 31/FUN: 3 M")) << all.out;
    EXPECT_TRUE(Has(all, "SMBus"));
}

}  // namespace
}  // namespace kvl::test
