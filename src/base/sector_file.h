#pragma once
// Saved files: a file that holds one 512-byte sector as the drive gave it (a passport, a
// S.M.A.R.T. sector), the one checked reader every saved file (profiles too) goes through, and
// the one checked writer for every file a user names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

using SectorBytes = std::array<uint8_t, 512>;

// Reads a whole saved file of at most `maxBytes` into `bytes`. Only a regular file is read: a
// FIFO, a device or a folder is refused without waiting on it (it could block for ever or never
// end). Returns why the file could not be read ("no such file", "not a regular file", "larger
// than N bytes", the system's reason), empty when it was read; `bytes` is untouched on failure.
std::string ReadSavedFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes);
// Writes `bytes` as the whole of the file at `path` (created or truncated). A folder and a disk
// (block device) are refused, and a FIFO nobody reads is not waited on; a character device such
// as /dev/null takes the bytes. Every byte is checked as written and at the close, so a full disk
// or /dev/full is a failure. Returns why the file could not be written, empty when it was.
std::string WriteSavedFile(const std::filesystem::path& path, std::string_view bytes);
// A path as it can be shown: control characters (a NUL too) as \xNN.
std::string PrintablePath(const std::filesystem::path& path);
// The one line that names a file and why it could not be read: "'PATH': REASON".
std::string SavedFileMessage(const std::filesystem::path& path, const std::string& reason);

enum class SectorFileLoad { Ok, CannotOpen, TooShort, NotAFile };

// Writes exactly the 512 bytes through WriteSavedFile; why it could not, empty when written.
std::string SaveSectorFile(const std::filesystem::path& path, const SectorBytes& bytes);
// Reads the first 512 bytes of a regular file of 512 bytes to 1 MiB (a sector saved with more
// after it still loads); anything else is refused as ReadSavedFile refuses it. `bytes` is
// untouched on failure; `reason` (when given) gets why.
SectorFileLoad LoadSectorFile(const std::filesystem::path& path, SectorBytes& bytes, std::string* reason = nullptr);

}  // namespace kvl
