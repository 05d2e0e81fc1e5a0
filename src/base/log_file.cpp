#include "base/log_file.h"

#include <cerrno>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/file_name_filter.h"
#include "base/sector_file.h"

namespace kvl {

namespace {

// Appends `text` to a regular file (created when missing). Opened without blocking and checked
// on the open descriptor, so a FIFO or a device in the file's place is refused, never waited on.
bool AppendToRegularFile(const std::filesystem::path& path, const std::string& text) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
#else
    std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!out) return false;
    out << text;
    out.close();
    return !out.fail();
#endif
}

}  // namespace

bool LogFile::Write(const std::string& line) {
    if (!enabled_) return true;
    if (line == lastLine_) return true;
    lastLine_ = line;
    std::string cleaned = FilterFileName(nameText_);
    if (cleaned != nameText_) {
        nameText_ = cleaned;
        if (onNameCleaned) onNameCleaned(nameText_);
    }
    if (cleaned.empty() || path_.empty()) return true;  // nothing to write to, the line stays remembered
    return AppendToRegularFile(path_, line + '\n');
}

bool LogFile::Clear() {
    if (path_.empty() || !PathProblem().empty()) return false;
    return WriteSavedFile(path_, {}).empty();
}

std::string LogFile::PathProblem() const {
    std::error_code ec;
    const auto type = std::filesystem::status(path_, ec).type();
    if (path_.empty() || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular) {
        return {};
    }
    return SavedFileMessage(path_, type == std::filesystem::file_type::directory ? "a folder, not a file"
                                                                                 : "not a regular file");
}

}  // namespace kvl
