#pragma once
// Where the settings file and the logs folder live: next to the program, or, when the
// program's folder is not writable (an installed program), in $XDG_CONFIG_HOME/korvelin/
// (~/.config/korvelin/ by default).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kvl {

struct ShellPaths {
    std::filesystem::path ProgramDir;
    std::filesystem::path ConfigDir;     // the folder of kvl32.ini and of the logs folder
    std::filesystem::path SettingsFile;
    std::filesystem::path LogDir;        // set after the settings are read
    std::filesystem::path LogFilePath;
    bool ConfigFallback = false;         // ConfigDir is the per-user folder
};

struct PathEnvironment {
    std::function<std::optional<std::string>(const char*)> getenv;   // empty: the process environment
    std::function<bool(const std::filesystem::path&)> isWritableDir;  // empty: access(W_OK)
};

// ProgramDir, ConfigDir and SettingsFile; creates the per-user folder when it is used.
ShellPaths ResolveConfigPaths(const std::filesystem::path& programDir, const PathEnvironment& env = {});

// LogDir and LogFilePath from the two name boxes. The names pass the file-name filter first
// (a name left empty, "." or ".." gives the default), so the log stays one folder below the
// settings folder. The logs folder is created when missing (one level; a failure is silent).
void ResolveLogPaths(ShellPaths& paths, const std::string& logDirName, const std::string& logFileName);

// The directory of the running program (/proc/self/exe), or the current directory.
std::filesystem::path RunningProgramDir();

}  // namespace kvl
