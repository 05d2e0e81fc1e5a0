#include "base/log_file.h"

#include <fstream>

#include "base/file_name_filter.h"

namespace kvl {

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
    std::ofstream out(path_, std::ios::out | std::ios::app | std::ios::binary);
    if (!out) return false;
    out << line << '\n';
    out.close();
    return !out.fail();
}

bool LogFile::Clear() {
    if (path_.empty()) return false;
    std::ofstream out(path_, std::ios::out | std::ios::trunc | std::ios::binary);
    return static_cast<bool>(out);
}

}  // namespace kvl
