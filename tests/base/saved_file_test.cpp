// The one reader of saved files: regular files only, a bounded size, the reason in words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/sector_file.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

TEST(SavedFile, OnlyRegularFilesOfABoundedSizeAreRead) {
    const auto dir = test::ScratchDir("kvl_saved_file");
    // The reader must refuse the FIFO without opening it to wait, since an open with no writer
    // would block.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    // 512 'S' bytes and then "tail": one full sector with more after it, which is still accepted.
    std::ofstream(dir / "sector", std::ios::binary) << std::string(512, 'S') << "tail";
    std::ofstream(dir / "short", std::ios::binary) << std::string(511, 'x');
    // One byte over the 1 MiB bound. Worked: 1048577 bytes is refused with a reason that names
    // 1048576.
    std::ofstream(dir / "big", std::ios::binary) << std::string((1 << 20) + 1, 'x');
    struct Case {
        const char* name;
        std::filesystem::path path;
        SectorFileLoad load;
        std::string reason;
    } cases[] = {
        {"a sector with more after it", dir / "sector", SectorFileLoad::Ok, ""},
        {"a FIFO, never waited on", dir / "fifo", SectorFileLoad::NotAFile, "not a regular file"},
        {"a device", "/dev/zero", SectorFileLoad::NotAFile, "not a regular file"},
        {"a folder", dir, SectorFileLoad::NotAFile, "a folder, not a file"},
        {"missing", dir / "none", SectorFileLoad::CannotOpen, "no such file"},
        {"a dangling link", dir / "dangling", SectorFileLoad::CannotOpen, "no such file"},
        {"no name", "", SectorFileLoad::CannotOpen, "no file name"},
        {"a NUL in the name", std::string("x\0y", 3), SectorFileLoad::CannotOpen, "a NUL character in the file name"},
        {"short", dir / "short", SectorFileLoad::TooShort, "511 bytes, shorter than a sector of 512"},
        {"beyond the bound", dir / "big", SectorFileLoad::CannotOpen, "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // bytes[0] is set to 0x55 and reason to "unset" first. This shows that failures leave the
        // buffer alone, while the reason is always written ("" on success).
        SectorBytes bytes{};
        bytes[0] = 0x55;
        std::string reason = "unset";
        EXPECT_EQ(LoadSectorFile(c.path, bytes, &reason), c.load) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(bytes[0], c.load == SectorFileLoad::Ok ? 'S' : 0x55) << c.name << ": untouched on failure";
    }
    // The name is quoted, and the NUL and ESC bytes are shown as \xNN, before the reason is
    // appended.
    EXPECT_EQ(SavedFileMessage(std::string("a\0b\x1B", 4), "why"), "'a\\x00b\\x1B': why");
}

// The one writer of files a user names: every byte checked, a folder, a disk or a FIFO nobody
// reads refused at once, the reason in words.
TEST(SavedFile, WritesAreCheckedToTheLastByte) {
    const auto dir = test::ScratchDir("kvl_saved_write");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A 1000-byte file, so that reading "written" back later shows the old content was truncated
    // and not overwritten in place.
    std::ofstream(dir / "old") << std::string(1000, 'o');
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string reason;
    } cases[] = {
        {"a new file", dir / "new", ""},
        {"an old file, truncated", dir / "old", ""},
        {"a character device that takes anything", "/dev/null", ""},
        {"a full device", "/dev/full", "No space left on device"},
        {"under a regular file", dir / "old" / "x", "Not a directory"},
        {"a folder", dir, "a folder, not a file"},
        {"a FIFO nobody reads, never waited on", dir / "fifo", "a pipe that nobody reads"},
        {"no name", "", "no file name"},
        {"a NUL in the name", std::string("x\0y", 3), "a NUL character in the file name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteSavedFile(c.path, "written"), c.reason) << c.name;
    }
    std::string back;
    // ReadSavedFile with a bound of 100 returns "" on success and puts the content in `back`.
    ASSERT_EQ(ReadSavedFile(dir / "old", 100, back), "");
    EXPECT_EQ(back, "written");
    ASSERT_EQ(ReadSavedFile(dir / "new", 100, back), "");
    EXPECT_EQ(back, "written");
}

}  // namespace
}  // namespace kvl
