/*
 * Reads and writes the files a user names. ReadSavedFile checks that the path is a regular file
 * within a byte limit and reads it whole. WriteSavedFile creates or truncates the file and checks
 * every write, and on POSIX the close as well. Both return a reason text, empty on success, which
 * SavedFileMessage joins with a printable path. LoadSectorFile and SaveSectorFile carry a 512-byte
 * sector through them; LoadSectorFile sorts failures by comparing reason strings, so those texts
 * and that comparison must change together.
 */
#include "base/sector_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvl {

namespace {
// A saved sector is 512 bytes; a file much larger than that is not one.
constexpr size_t kSectorFileMax = size_t{1} << 20;

#ifndef _WIN32
std::string SystemReason(int error) { return std::generic_category().message(error); }
#endif
}  // namespace

std::string ReadSavedFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes) {
    if (path.empty()) return "no file name";
    // The C open call would stop at an embedded NUL and open a shorter name, so such a path is
    // refused before any open.
    if (path.native().find('\0') != std::filesystem::path::string_type::npos) return "a NUL character in the file name";
    std::string read;
#ifndef _WIN32
    // Opened without blocking, then checked on the open descriptor: a FIFO put in the file's
    // place between a check and the open still cannot make the open or the read wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENOENT gets the same fixed text as the Windows branch; any other open error gets the
    // system's message.
    if (fd < 0) return errno == ENOENT ? "no such file" : SystemReason(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return SystemReason(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return "larger than " + std::to_string(maxBytes) + " bytes";
    }
    // The buffer is sized from fstat on the open descriptor: a 600-byte file gets 600 bytes, and a
    // file that grows meanwhile is read only up to that size.
    read.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < read.size()) {
        const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemReason(errno);
        if (n == 0) break;  // shrank while read
        got += static_cast<size_t>(n);
    }
    // Keeps only what was read, so a file that shrank yields its shorter content rather than
    // trailing zeros.
    read.resize(got);
#else
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    // Tested before ec, so a missing file gives "no such file" whatever error code status set.
    if (type == std::filesystem::file_type::not_found) return "no such file";
    if (ec) return ec.message();
    if (type == std::filesystem::file_type::directory) return "a folder, not a file";
    if (type != std::filesystem::file_type::regular) return "not a regular file";
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return ec.message();
    if (size > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be opened";
    read.resize(static_cast<size_t>(size));
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    read.resize(static_cast<size_t>(in.gcount()));
#endif
    // `bytes` is assigned only here, so every failure above leaves the caller's string as it was.
    bytes = std::move(read);
    return {};
}

std::string WriteSavedFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.empty()) return "no file name";
    if (path.native().find('\0') != std::filesystem::path::string_type::npos) return "a NUL character in the file name";
#ifndef _WIN32
    // Opened without blocking: a FIFO without a reader is refused at once instead of waited on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EISDIR) return "a folder, not a file";
        // A write-only, non-blocking open of a FIFO with no reader fails with ENXIO.
        if (errno == ENXIO) return "a pipe that nobody reads";
        return SystemReason(errno);
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return SystemReason(errno);
    if (S_ISBLK(st.st_mode)) return "a disk, not a file";
    // The open has no O_TRUNC, so a regular file is emptied only after the block-device refusal; a
    // disk named by mistake is never truncated, and devices and FIFOs are written without
    // truncation.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return SystemReason(errno);
    // A reader is there: the bytes may wait for it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is reported as EIO, so the loop cannot spin without progress.
        if (n <= 0) return SystemReason(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    closer.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return SystemReason(errno);
#else
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "a folder, not a file";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot be created";
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The close flushes the stream's buffer, so a failed flush shows up only here.
    if (!out) return "cannot be written whole";
#endif
    return {};
}

std::string PrintablePath(const std::filesystem::path& path) {
    std::string shown;
    for (const char c : path.string()) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7F become \xNN, so a newline shows as \x0A; bytes from 0x80 up
        // are kept as they are.
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string SavedFileMessage(const std::filesystem::path& path, const std::string& reason) {
    return "'" + PrintablePath(path) + "': " + reason;
}

std::string SaveSectorFile(const std::filesystem::path& path, const SectorBytes& bytes) {
    return WriteSavedFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

SectorFileLoad LoadSectorFile(const std::filesystem::path& path, SectorBytes& bytes, std::string* reason) {
    std::string content;
    std::string why = ReadSavedFile(path, kSectorFileMax, content);
    SectorFileLoad load = SectorFileLoad::Ok;
    if (!why.empty()) {
        // Only the two exact texts from ReadSavedFile map to NotAFile; every other failure, the
        // size limit included, is CannotOpen.
        load = why == "not a regular file" || why == "a folder, not a file" ? SectorFileLoad::NotAFile
                                                                           : SectorFileLoad::CannotOpen;
    } else if (content.size() < bytes.size()) {
        why = std::to_string(content.size()) + " bytes, shorter than a sector of 512";
        load = SectorFileLoad::TooShort;
    } else {
        std::memcpy(bytes.data(), content.data(), bytes.size());
    }
    if (reason) *reason = why;
    return load;
}

}  // namespace kvl
