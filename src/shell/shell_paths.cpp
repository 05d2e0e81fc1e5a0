/*
 * Decides where the settings file and the logs folder live, and creates those folders.
 * ResolveConfigPaths uses the program folder when it is writable and otherwise a per-user folder
 * taken from the environment. ResolveLogPaths builds on ConfigDir, so it runs afterwards.
 */
#include "shell/shell_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/file_name_filter.h"

namespace kvl {

namespace fs = std::filesystem;

ShellPaths ResolveConfigPaths(const fs::path& programDir, const PathEnvironment& env) {
    ShellPaths p;
    p.ProgramDir = programDir;
    // Injected hooks replace the access check and getenv, which lets callers set writability and
    // the environment.
    const auto writable = env.isWritableDir ? env.isWritableDir : [](const fs::path& dir) {
        return ::access(dir.c_str(), W_OK) == 0;
    };
    const auto getenv = env.getenv ? env.getenv : [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    if (writable(programDir)) {
        p.ConfigDir = programDir;
    } else {
        p.ConfigFallback = true;
        const std::optional<std::string> xdg = getenv("XDG_CONFIG_HOME");
        // XDG_CONFIG_HOME counts only when it is set, non-empty and absolute. Otherwise
        // HOME/.config is used, and with no HOME a relative ./.config.
        if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
            p.ConfigDir = fs::path(*xdg) / "korvelin";
        } else {
            const std::optional<std::string> home = getenv("HOME");
            p.ConfigDir = fs::path(home ? *home : std::string(".")) / ".config" / "korvelin";
        }
        std::error_code ec;
        // Errors go into ec and are dropped; the paths are returned even when creation failed.
        fs::create_directories(p.ConfigDir, ec);
    }
    p.SettingsFile = p.ConfigDir / "kvl32.ini";
    return p;
}

void ResolveLogPaths(ShellPaths& paths, const std::string& logDirName, const std::string& logFileName) {
    paths.LogDir = paths.ConfigDir / FilterFileNameOr(logDirName, "LOGS");
    std::error_code ec;
    if (!fs::is_directory(paths.LogDir, ec)) fs::create_directory(paths.LogDir, ec);
    paths.LogFilePath = paths.LogDir / FilterFileNameOr(logFileName, "eventlog.txt");
}

fs::path RunningProgramDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
    // If the link cannot be read, the current directory is used instead; if that also fails, the
    // result is an empty path.
    return fs::current_path(ec);
}

}  // namespace kvl
