// The passport on the virtual drive: the default profile, and drives built from the passports
// of real drives, checked against an independent decoder (hdparm --Istdin) where it shows the
// same thing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "identify/passport.h"
#include "identify/passport_file.h"
#include "passport_fixture.h"
#include "sim/ata_device.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A virtual machine with its drive wired to an AtaContext; the recording view moves the scan's
// class bounds after each passport read, and c ties the view, state and options together for
// PASSBtnClick.
struct SimMachine {
    VirtualClock clock{3000.0};
    MachineProfile profile;
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;
    PassportState st;
    PassportOptions opt;
    ClassBounds bounds;
    test::RecordingPassportView view{&bounds, &ata};
    PassportContext c{ata, st, opt, &view, nullptr};

    // `json` empty: the shipped default profile.
    explicit SimMachine(const std::string& json = "") {
        std::string error;
        // The second path is the one the JSON is treated as read from.
        const bool ok = json.empty()
                            ? LoadMachineProfile(std::string(KVL_SOURCE_DIR) + "/profiles/default.json", profile, error)
                            : ParseMachineProfile(json, std::string(KVL_SOURCE_DIR) + "/tests/identify/real.json",
                                                  profile, error);
        // A bad profile only records a failure; the machine is still built from whatever the
        // profile holds.
        if (!ok) ADD_FAILURE() << error;
        vm = std::make_unique<VirtualMachine>(profile, clock);
        test::WireAta(ata, *vm, clock, &log);
    }
    // Returns the first row with exactly this label, or nullptr; several tests dereference it
    // unchecked, so a missing label crashes the test.
    const PassportRow* Row(const char* label) const {
        for (const auto& r : st.rows) if (r.label == label) return &r;
        return nullptr;
    }
};

TEST(PassportOnVirtualDrive, DefaultProfile) {
    SimMachine m;
    ASSERT_TRUE(PASSBtnClick(m.c));
    const DrivePassport& p = m.st.passport;
    EXPECT_EQ(p.Model, "KVL VIRTUAL 160GB");
    EXPECT_EQ(p.Serial, "KVL0SIM000160");
    EXPECT_EQ(p.Firmware, "KV1.00");
    EXPECT_EQ(p.MaxLba, 312500000);
    // The reported maximum is 81808 sectors below the native one (312581808 − 312500000), the area
    // the HPA hides.
    EXPECT_EQ(p.NativeMaxLba, 312581808);
    EXPECT_EQ(p.UdmaMode, 6);
    ASSERT_NE(m.Row("**Real:"), nullptr);
    EXPECT_EQ(m.Row("**Real:")->value, "312581808 LBAs");
    EXPECT_EQ(m.Row("Status:")->value, "Passed");
    EXPECT_EQ(m.Row("Spindle:")->value, "Active");
    EXPECT_EQ(m.Row("AAM val:")->value, "254");
    EXPECT_EQ(m.Row("Security:")->value, "OFF");
    EXPECT_EQ(m.Row("Erase:")->value, "~56 minutes");
    EXPECT_EQ(m.log.LastText(),
              "Model: KVL VIRTUAL 160GB; Firmware: KV1.00; SN: KVL0SIM000160; Capacity: 312500000 LBAs");
    // A big drive with HPA: the fast timing factor.
    EXPECT_EQ(m.bounds.DriveTimingFactor, 3);
}

// hdparm's view of a block, or an empty map when hdparm is not installed.
std::map<std::string, std::string> Hdparm(const fs::path& block) {
    std::map<std::string, std::string> out;
    // An empty map tells the caller to skip the comparison.
    if (std::system("command -v hdparm >/dev/null 2>&1") != 0) return out;
    // od prints the block as little-endian 16-bit hex words, eight per line, and sed strips the
    // leading spaces, giving the text hdparm --Istdin reads.
    const std::string cmd = "od -An -v --endian=little -tx2 -w16 '" + block.string() +
                            "' | sed 's/^ *//' | hdparm --Istdin 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) text += buf;
    pclose(pipe);
    // The full text is kept for the security checks, which look at it directly.
    out["all"] = text;
    std::istringstream in(text);
    std::string line;
    const auto trim = [](std::string s) {
        const auto b = s.find_first_not_of(" \t");
        const auto e = s.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // The highest udmaN listed on any "DMA:" line, ignoring modes above 6; for "udma0 udma1
    // *udma5" it gives 5, and a DMA line without udma gives 0.
    int udmaMax = -1;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        const std::string key = trim(line.substr(0, colon));
        const std::string value = colon == std::string::npos ? "" : trim(line.substr(colon + 1));
        if (key == "Model Number" || key == "Serial Number" || key == "Firmware Revision") out[key] = value;
        if (key == "LBA    user addressable sectors" || key == "LBA48  user addressable sectors") out[key] = value;
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(^\s*(cylinders|heads|sectors/track)\s+(\d+))"))) out[m[1]] = m[2];
        if (std::regex_search(line, m, std::regex(R"(cache/buffer size\s+=\s+(\d+) KBytes)"))) out["cache"] = m[1];
        if (std::regex_search(line, m, std::regex(R"(acoustic management value: \d+, current value: (\d+))"))) out["aam"] = m[1];
        if (std::regex_search(line, m, std::regex(R"(Advanced power management level: (\d+))"))) out["apm"] = m[1];
        if (line.find("DMA:") != std::string::npos) {
            static const std::regex kUdma(R"(udma(\d))");
            for (std::sregex_iterator it(line.begin(), line.end(), kUdma), end; it != end; ++it) {
                const int n = std::stoi((*it)[1]);
                if (n <= 6) udmaMax = std::max(udmaMax, n);
            }
            out["udma"] = std::to_string(std::max(udmaMax, 0));
        }
        // hdparm's feature lines keep a five-character column that holds "*" when the feature is
        // on: the text after it is the key and the trimmed column the value, "*" or empty.
        for (const char* feature : {"SMART feature set", "Write cache", "Look-ahead"}) {
            if (trim(line.substr(std::min(line.size(), size_t{5}))) == feature) out[feature] = trim(line.substr(0, 5));
        }
    }
    return out;
}

// Returns -1 when the drive has recorded no command; the drive records them only after logSent is
// set.
int64_t LastSentLba(SimMachine& m) {
    int64_t lba = -1;
    m.vm->WithDrive([&](AtaDevice& d) { lba = d.sent.empty() ? -1 : d.sent.back().lba; });
    return lba;
}

bool Logged(const SimMachine& m, const std::string& text) {
    for (const LogRow& r : m.log.Rows()) {
        if (r.text == text) return true;
    }
    return false;
}

// A 48-bit drive is addressed in 48 bits also when it lacks the HPA feature set (word 82 bit 10
// clear): a sector past 0FFFFFFFh is read where it lies, not at its low 28 bits.
TEST(PassportOnVirtualDrive, FortyEightBitAddressingFollowsTheDrive) {
    // 488397168 sectors is above 2^28 (268435456), so 48-bit addressing is needed.
    SimMachine m(R"({ "drive": { "model": "KVL NO HPA 250GB", "serial": "NOHPA1", "firmware": "T1",
        "capacity": { "lba48": true, "sectors": 488397168 }, "features": { "hpa": false } } })");
    m.vm->WithDrive([](AtaDevice& d) { d.logSent = true; });
    ASSERT_TRUE(PASSBtnClick(m.c));
    EXPECT_FALSE(m.st.passport.HpaSupported);
    EXPECT_TRUE(m.ata.ch.Lba48);
    EXPECT_TRUE(Logged(m, "48bit access enabled"));
    // 268436224 is 2^28 + 768, so 28-bit addressing would reach sector 768 instead.
    ASSERT_TRUE(ReadSector(m.ata, 268436224).Ok());
    EXPECT_EQ(LastSentLba(m), 268436224);
}

TEST(PassportOnVirtualDrive, RealLargeDrivesAreAddressedIn48Bits) {
    const fs::path root = fs::path(KVL_SHARED_DATA) / "drives";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    int large = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path block = entry.path() / "identify.bin";
        if (!fs::exists(block)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        SimMachine m("{\"drive\": {\"passport\": \"" + block.string() + "\"}}");
        m.vm->WithDrive([](AtaDevice& d) { d.logSent = true; });
        ASSERT_TRUE(PASSBtnClick(m.c));
        const DrivePassport& p = m.st.passport;
        // Only drives that support 48-bit addressing with a valid 48-bit size above 2^28 sectors
        // are checked; for them, sector 2^28 + 1000 must reach the drive unchanged.
        if (!p.Lba48Supported || p.Lba48SizeInvalid || p.MaxLba <= (int64_t{1} << 28)) continue;
        ++large;
        EXPECT_TRUE(m.ata.ch.Lba48);
        const int64_t past = (int64_t{1} << 28) + 1000;
        ReadSector(m.ata, past);
        EXPECT_EQ(LastSentLba(m), past);
    }
    // Skips rather than passes when the shared data has no drive large enough.
    if (large == 0) GTEST_SKIP() << "no drive above 2^28 sectors in " << root;
}

// Each saved block is decoded three ways: read from the virtual drive, opened as a file, and, when
// hdparm is present, compared field by field with hdparm's output.
TEST(PassportOnVirtualDrive, RealDrivesAgreeWithHdparmAndWithTheirFile) {
    const fs::path root = fs::path(KVL_SHARED_DATA) / "drives";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real drive data in " << root;
    int drives = 0, compared = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path block = entry.path() / "identify.bin";
        if (!fs::exists(block)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++drives;
        SimMachine m("{\"drive\": {\"passport\": \"" + block.string() + "\"}}");
        ASSERT_TRUE(PASSBtnClick(m.c));
        const DrivePassport p = m.st.passport;
        const std::vector<PassportRow> driveRows = m.st.rows;

        // The same block through "Open BIN": the same decode, without the full-passport rows.
        ASSERT_TRUE(OpenPassportFile(m.c, block).Ok());
        std::vector<PassportRow> expected;
        for (const auto& r : driveRows) {
            if (r.label != "Status:" && r.label != "Spindle:" && r.label != "**Real:") expected.push_back(r);
        }
        EXPECT_EQ(m.st.rows, expected);

        const auto h = Hdparm(block);
        if (h.empty()) continue;
        ++compared;
        EXPECT_EQ(p.Model, h.at("Model Number"));
        EXPECT_EQ(p.Serial, h.at("Serial Number"));
        EXPECT_EQ(p.Firmware, h.at("Firmware Revision"));
        // hdparm prints both sizes; compare the one the passport uses.
        const char* sizeKey = p.Lba48Supported ? "LBA48  user addressable sectors" : "LBA    user addressable sectors";
        if (h.count(sizeKey)) {
            EXPECT_EQ(std::to_string(p.MaxLba), h.at(sizeKey));
        }
        const IdentifyWords& w = m.st.block;
        EXPECT_EQ(std::to_string(w[1]), h.at("cylinders"));
        EXPECT_EQ(std::to_string(w[3]), h.at("heads"));
        EXPECT_EQ(std::to_string(w[6]), h.at("sectors/track"));
        if (h.count("cache")) {
            // The CACHE row must begin with hdparm's size in KBytes followed by "k".
            EXPECT_EQ(m.Row("CACHE:")->value.substr(0, h.at("cache").size() + 1), h.at("cache") + "k");
        }
        // UDMA, AAM, APM and S.M.A.R.T. are compared only when the passport says the feature is
        // supported.
        if (h.count("udma") && p.DmaSupported) {
            EXPECT_EQ(std::to_string(p.UdmaMode), h.at("udma"));
        }
        if (h.count("aam") && p.AamSupported) {
            EXPECT_EQ(std::to_string(p.AamValue), h.at("aam"));
        }
        if (h.count("apm") && p.ApmSupported) {
            EXPECT_EQ(std::to_string(p.ApmValue), h.at("apm"));
        }
        if (h.count("SMART feature set") && p.SmartSupported) {
            EXPECT_EQ(p.SmartEnabled, h.at("SMART feature set") == "*");
        }
        if (h.count("Write cache")) {
            EXPECT_EQ(p.WriteCacheOn, h.at("Write cache") == "*");
        }
        if (h.count("Look-ahead")) {
            EXPECT_EQ(p.LookAheadOn, h.at("Look-ahead") == "*");
        }
        const std::string& all = h.at("all");
        if (p.SecuritySupported) {
            // hdparm prints "not" before enabled, frozen or locked, tab-separated, when the state
            // is off; its absence must match the passport's flag.
            EXPECT_EQ(all.find("\tnot\tenabled") == std::string::npos, p.SecurityEnabled) << all;
            EXPECT_EQ(all.find("\tnot\tfrozen") == std::string::npos, p.SecurityFrozen) << all;
            EXPECT_EQ(all.find("\tnot\tlocked") == std::string::npos, p.SecurityLocked) << all;
        }
    }
    // At least one block must have been found, even when hdparm is missing and nothing was
    // compared.
    EXPECT_GT(drives, 0);
    if (compared == 0) GTEST_SKIP() << "hdparm not installed: decoded " << drives << " drives without comparing";
}

}  // namespace
}  // namespace kvl
