/*
 * Filters a name byte by byte against a fixed set of dropped bytes, then substitutes a fallback
 * when the result names nothing usable.
 */
#include "base/file_name_filter.h"

namespace kvl {

namespace {
bool Dropped(unsigned char c) {
    // The test works on the unsigned value. Bytes from 80h up would otherwise compare below 20h as
    // negative signed chars and be dropped.
    if (c < 0x20) return true;
    switch (c) {
        case '"': case '/': case ':': case '>': case '?': case '\\': case '^': case '`': case '|':
            return true;
        default:
            return false;
    }
}
}  // namespace

std::string FilterFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (!Dropped(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

std::string FilterFileNameOr(std::string_view name, std::string_view fallback) {
    std::string out = FilterFileName(name);
    // "." and ".." survive the filter but name the folder itself or its parent.
    if (out.empty() || out == "." || out == "..") return std::string(fallback);
    return out;
}

}  // namespace kvl
