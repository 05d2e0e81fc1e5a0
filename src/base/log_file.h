#pragma once
// The optional copy of the event log on disk: one line per written row, appended with the file
// opened and closed for every line, so that a crash loses nothing and another program may read
// or empty the file at any time.
#include <filesystem>
#include <functional>
#include <string>

namespace kvl {

class LogFile {
public:
    // The path is fixed once at start-up; later edits of the name boxes do not move it.
    void SetPath(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& Path() const { return path_; }

    // Mirror of "Save to file:".
    void SetEnabled(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }

    // Mirror of the file-name box. Before each written line the text is cleaned with the
    // file-name filter; when that changes it, `onNameCleaned` gets the text to show in the box.
    void SetNameText(std::string text) { nameText_ = std::move(text); }
    const std::string& NameText() const { return nameText_; }
    std::function<void(const std::string&)> onNameCleaned;

    // Writes `line` unless it repeats the last line written (the time stamp is part of the line,
    // so a repeat a second later is written again). Returns false only when the file could not
    // be written; the caller's on-screen row stays either way.
    bool Write(const std::string& line);

    // "Clear File": truncates the file; the last written line is kept.
    bool Clear();

    // Why lines cannot go to the path ("'PATH': not a regular file"), empty when they can or the
    // file is not there yet. Only a regular file is written: a FIFO, a device or a folder in its
    // place is never opened in a way that waits.
    std::string PathProblem() const;

    const std::string& LastLine() const { return lastLine_; }

private:
    std::filesystem::path path_;
    bool enabled_ = true;
    std::string nameText_ = "eventlog.txt";
    std::string lastLine_;
};

}  // namespace kvl
