#pragma once
// Cleans a name built from user or drive text so that it can be used as one file name: drops
// control characters and the characters a file system or shell would read as structure.
#include <string>
#include <string_view>

namespace kvl {

// Drops every byte below 20h and " / : > ? \ ^ ` |; keeps everything else, including * < and
// every byte from 80h up.
std::string FilterFileName(std::string_view name);

// The filtered name, or `fallback` when nothing usable is left ("", "." or "..").
std::string FilterFileNameOr(std::string_view name, std::string_view fallback);

}  // namespace kvl
