/*
 * Holds an INI text as a list of lines, each tagged as a section header, a key or other, so a
 * load, set and save round trip keeps comments, blank lines and spellings. Lookups scan this list.
 * A section runs from its header to the next header, the first matching section and the first
 * matching key in it win, and names compare case-blind in ASCII. Save writes a sibling .tmp file
 * and renames it over the target.
 */
#include "base/ini_file.h"

#include <fstream>
#include <system_error>

#include "base/sector_file.h"

namespace kvl {

namespace {
constexpr size_t npos = std::string::npos;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

IniFile IniFile::Load(const std::filesystem::path& path, std::string* problem) {
    if (problem) problem->clear();
    std::string text;
    const std::string why = ReadSavedFile(path, kMaxBytes, text);
    if (why.empty()) return Parse(text);
    // A missing file gives an empty IniFile with no problem reported. Any other read failure also
    // gives an empty one but fills `problem`.
    if (problem && why != "no such file") *problem = SavedFileMessage(path, why);
    return IniFile{};
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark from an editor
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view raw = text.substr(0, eol);
        // A text ending in a newline adds no empty last line, since the loop stops once nothing
        // remains. A text without one gains a newline when Text rebuilds it.
        text = eol == npos ? std::string_view{} : text.substr(eol + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Line line{std::string(raw), Line::Other, {}};
        const std::string_view t = Trim(raw);
        // A bracket line with no ']' stays Other, and text after ']' is ignored, so "[Drive] ;
        // note" names the section Drive.
        if (t.size() >= 2 && t.front() == '[') {
            const size_t close = t.find(']');
            if (close != npos) {
                line.kind = Line::Section;
                line.name = std::string(Trim(t.substr(1, close - 1)));
            }
        } else if (!t.empty() && t.front() != ';') {
            const size_t eq = t.find('=');
            if (eq != npos && !Trim(t.substr(0, eq)).empty()) {
                line.kind = Line::Key;
                line.name = std::string(Trim(t.substr(0, eq)));
            }
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

size_t IniFile::FindSection(std::string_view section) const {
    const std::string_view want = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section && EqualsNoCase(lines_[i].name, want)) return i;
    }
    return npos;
}

size_t IniFile::FindKey(size_t header, std::string_view key, size_t* lastKey) const {
    const std::string_view want = Trim(key);
    size_t found = npos;
    // lastKey starts right after the header, so a section with no keys gets a new key directly
    // beneath it. Otherwise it points just past the last key, ahead of trailing blank or comment
    // lines.
    size_t last = header + 1;
    for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i) {
        if (lines_[i].kind != Line::Key) continue;
        last = i + 1;
        // Later duplicates of a key are passed over for lookup but still move lastKey.
        if (found == npos && EqualsNoCase(lines_[i].name, want)) found = i;
    }
    if (lastKey) *lastKey = last;
    return found;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == npos) return std::nullopt;
    const size_t at = FindKey(header, key, nullptr);
    if (at == npos) return std::nullopt;
    const std::string& raw = lines_[at].raw;
    // The value is everything after the first '=' of the raw line, so "a=b=c" reads as "b=c". The
    // line is a Key, so the find always succeeds.
    std::string_view value = Trim(std::string_view(raw).substr(raw.find('=') + 1));
    // The profile functions drop one pair of matching quotes around a value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sec(Trim(section));
    const std::string name(Trim(key));
    // A value cannot hold a line break; the rest of the file would be read as new lines.
    std::string clean;
    // "x\r\ny" is stored as "x  y", one space per break byte.
    for (char c : value) clean.push_back(c == '\n' || c == '\r' ? ' ' : c);
    size_t header = FindSection(sec);
    if (header == npos) {
        // A new section is set off from the text above by one blank line, unless the file already
        // ends in one.
        if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{"", Line::Other, {}});
        lines_.push_back(Line{"[" + sec + "]", Line::Section, sec});
        header = lines_.size() - 1;
    }
    size_t lastKey = 0;
    const size_t at = FindKey(header, name, &lastKey);
    // Rewriting from the trimmed name drops any indentation and any spacing around '=' the old
    // line had.
    if (at != npos) {
        lines_[at].raw = lines_[at].name + "=" + clean;  // keeps the key's spelling in the file
        return;
    }
    // Inserting at lastKey keeps the new key inside its section, ahead of the next section header.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey), Line{name + "=" + clean, Line::Key, name});
}

std::string IniFile::Text() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += '\n';
    }
    return out;
}

bool IniFile::Save(const std::filesystem::path& path) const {
    // The temporary sits beside the target, so the rename stays on one file system and a failed
    // write never touches the target.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out) return false;
        out << Text();
        // Closing before checking fail() also catches errors in flushing the last buffered bytes.
        out.close();
        if (out.fail()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (!ec) return true;
    std::error_code ignored;
    // On a failed rename, the temporary is removed so no stray .tmp file is left behind.
    std::filesystem::remove(tmp, ignored);
    return false;
}

}  // namespace kvl
