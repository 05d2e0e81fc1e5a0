#include "cli/passport_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kvl::cli {
namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

CliRun Passport(std::vector<std::string> args, const std::string& profile = "") {
    CliRun r;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    r.status = PassportCommand(profile.empty() ? std::string(KVL_SOURCE_DIR) + "/profiles/default.json" : profile,
                               args, out, err);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

TEST(CliPassport, PrintsLogLinesThenRowsInClipboardFormat) {
    const CliRun r = Passport({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Get passport... OK\n"
                          "Model: KVL VIRTUAL 160GB; Firmware: KV1.00; SN: KVL0SIM000160; Capacity: 312500000 LBAs\n"
                          "\n"
                          "    Model: KVL VIRTUAL 160GB                   \n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("   **Real: 312581808 LBAs             152627 Mb"), std::string::npos) << r.out;
}

TEST(CliPassport, OptionsSaveAndReopen) {
    const auto dir = std::filesystem::temp_directory_path() / "kvl_cli_passport";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CliRun r = Passport({"--only-ec", "--save", dir.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["passport"]["Model"], "KVL VIRTUAL 160GB");
    for (const auto& row : j["rows"]) EXPECT_NE(row["label"], "Status:") << "--only-ec skips the probes";
    const auto file = dir / "Passp_KVL VIRTUAL 160GB_KVL0SIM000160.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 512u);

    r = Passport({"--file", file.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(nlohmann::json::parse(r.out)["log"].empty()) << "a file shows no summary line";

    r = Passport({"--api", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Passport({"--api", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to open Drive #7"), std::string::npos);
    r = Passport({"--file", (dir / "none.bin").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error! Incorrect length of file"), std::string::npos);
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--api", "x"}, {"--bogus"}, {"--save", (dir / "no").string()}}) {
        EXPECT_EQ(Passport(bad).status, 2) << bad[0];
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kvl::cli
