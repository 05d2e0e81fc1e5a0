#pragma once
// A small INI file with the semantics of the Windows profile functions: section and key names
// match without regard to (ASCII) case and may hold blanks; blanks around names and values are
// ignored; the first matching section and key win; writing replaces a value in place and
// leaves every other line (other sections, unknown keys, comments, malformed lines) as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

class IniFile {
public:
    // A missing or unreadable file gives an empty document. Only a regular file of at most
    // kMaxBytes is read (a FIFO or a device could block or never end); `problem`, when given,
    // gets "'PATH': why" for a file that is there but was not read, else stays empty.
    static IniFile Load(const std::filesystem::path& path, std::string* problem = nullptr);
    static constexpr size_t kMaxBytes = size_t{1} << 20;
    static IniFile Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the value of an existing key, or adds the key at the end of its section (the
    // section at the end of the file when it is new).
    void Set(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;
    // Writes through a temporary file and a rename, so a failed write never leaves half a file.
    bool Save(const std::filesystem::path& path) const;

private:
    struct Line {
        std::string raw;
        enum Kind { Other, Section, Key } kind = Other;
        std::string name;  // section or key name, trimmed
    };
    // Index of the line of `section`'s header, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the key line in the section starting at `header`, or npos; `end` gets the index
    // after the section's last key line.
    size_t FindKey(size_t header, std::string_view key, size_t* lastKey) const;

    std::vector<Line> lines_;
};

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace kvl
