#pragma once
// The drive report as one self-contained HTML page: the pictures inside as data: URIs, the style
// inside, no script and no reference to anything outside, so that it reads offline and prints.
// The page is also well-formed XML (every element closed, texts escaped), so XML tools read it.
#include <string>
#include <string_view>

#include "report/session_record.h"

namespace kvl {

std::string SessionHtml(const DriveSession& s);

// Text for HTML: the five markup characters as entities; bytes that are not UTF-8 and control
// characters (save tab and line feed) as U+FFFD.
std::string HtmlEscape(std::string_view text);

}  // namespace kvl
