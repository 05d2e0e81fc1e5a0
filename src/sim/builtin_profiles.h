#pragma once
// The profiles shipped in profiles/, built into the program (the source holding them is
// generated at build time), so that the virtual drive needs no profile file wherever the
// program is put.
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct BuiltinProfile {
    std::string_view name;  // "default", "failing", ...: the file's name without ".json"
    std::string_view text;  // the file's JSON text
};

const std::vector<BuiltinProfile>& BuiltinProfiles();

// The built-in profile `name`, or null.
const BuiltinProfile* FindBuiltinProfile(const std::string& name);

// The path a built-in profile is loaded under, "<built in>/NAME.json": its messages name it so,
// and a profile it names by file ("old.json") is the built-in one of that name.
std::string BuiltinProfilePath(std::string_view name);
// The built-in profile such a path names, or null for any other path.
const BuiltinProfile* BuiltinProfileAt(const std::string& path);

}  // namespace kvl
