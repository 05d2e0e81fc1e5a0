#pragma once
// Base64 (RFC 4648, with padding) for the pictures a report carries inside its files.
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

std::string Base64Encode(std::string_view bytes);
// Null for anything that is not padded base64 (white space included).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace kvl
