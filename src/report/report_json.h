#pragma once
// The drive report as JSON, for scripts: every part of the session record, the S.M.A.R.T.
// comparison as a list of {"id", "name", "before": {"value", "worst", "raw"}, "after": {...}} with
// the whole 48-bit raw value as a number (null where the attribute was absent), the pictures as
// base64 PNG. A saved report is read back for rendering again.
#include <cstddef>
#include <string>

#include "report/session_record.h"

namespace kvl {

inline constexpr const char* kReportFormat = "korvelin-drive-report";
inline constexpr int kReportFormatVersion = 1;
// A saved report is a few levels deep; the reader refuses a document nested deeper than this.
inline constexpr int kReportMaxDepth = 64;
// The largest saved report the reader takes (the pictures inside make a report large).
inline constexpr size_t kReportMaxBytes = size_t{64} << 20;

std::string SessionJson(const DriveSession& s);
// False with a message that names what is wrong: not JSON (or cut short), nested too deep, not a
// drive report, another format version, a part of the wrong shape.
bool ParseSessionJson(const std::string& text, DriveSession& out, std::string& error);

}  // namespace kvl
