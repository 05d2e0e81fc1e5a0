#pragma once
// A fresh, empty folder for one test, unique per process: CTest runs tests in parallel
// processes, so a fixed name under the temp folder would be shared between them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvl::test {

inline std::filesystem::path ScratchDir(const std::string& name) {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::path(testing::TempDir()) /
                     (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

// `text` as the whole of `file`, with the folders it needs (a scratch copy of a system table).
inline void WriteScratchFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace kvl::test
