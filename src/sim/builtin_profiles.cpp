/*
 * Maps built-in profile names to the pseudo-paths they load under and back: a linear search of the
 * built-in list by name, a path made of folder, name and extension, and a parser that accepts only
 * that exact shape.
 */
#include "sim/builtin_profiles.h"

namespace kvl {

namespace {
constexpr std::string_view kFolder = "<built in>/";
constexpr std::string_view kExtension = ".json";
}  // namespace

const BuiltinProfile* FindBuiltinProfile(const std::string& name) {
    for (const BuiltinProfile& p : BuiltinProfiles()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::string BuiltinProfilePath(std::string_view name) {
    return std::string(kFolder) + std::string(name) + std::string(kExtension);
}

const BuiltinProfile* BuiltinProfileAt(const std::string& path) {
    const std::string_view p = path;
    // The path must be longer than both affixes together, start with the folder and end with the
    // extension; "<built in>/failing.json" gives "failing", "<built in>/.json" fails the length
    // test, and "<built in>/a/b.json" gives "a/b", which the slash check refuses.
    if (p.size() <= kFolder.size() + kExtension.size() || p.substr(0, kFolder.size()) != kFolder ||
        p.substr(p.size() - kExtension.size()) != kExtension) {
        return nullptr;
    }
    const std::string name(p.substr(kFolder.size(), p.size() - kFolder.size() - kExtension.size()));
    return name.find('/') == std::string::npos ? FindBuiltinProfile(name) : nullptr;
}

}  // namespace kvl
