/*
 * Resolves a `--sim` profile argument to a profile file or a built-in profile, and builds a
 * machine from it. FindProfile takes anything that looks like a path as the file itself; otherwise
 * it searches ProfileFolders in order for NAME.json. LoadProfile falls back to the built-in table
 * when no file is found, and keeps FindProfile's message for the case where neither exists.
 * MakeVirtualMachine chains LoadProfile, an optional UseImageFile override of the first channel's
 * master, and the VirtualMachine constructor, and returns null at the first failure.
 */
#include "sim/sim_profiles.h"

#include "sim/builtin_profiles.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace kvl {

namespace {

// Reads the /proc/self/exe link, so where that link cannot be read the result is empty and
// ProfileFolders lists only the environment folder. One byte of buf is kept back for the
// terminator that readlink does not write.
std::string ExecutableFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

// "failing" is a name, while "lib/failing" and "failing.json" are paths. ".json" on its own is a
// name, because the suffix test needs more than five characters.
bool IsPath(const std::string& s) {
    return s.find('/') != std::string::npos || (s.size() > 5 && s.compare(s.size() - 5, 5, ".json") == 0);
}

}  // namespace

std::vector<std::string> ProfileFolders() {
    std::vector<std::string> out;
    // An empty variable counts as unset. When set, its folder is searched before the installed
    // one, so its profiles take precedence.
    if (const char* env = std::getenv("KVL_PROFILE_DIR"); env && *env) out.emplace_back(env);
    const std::string exe = ExecutableFolder();
    if (!exe.empty()) out.push_back((std::filesystem::path(exe) / ".." / "share" / "korvelin" / "profiles").lexically_normal().string());
    return out;
}

bool FindProfile(const std::string& profile, std::string& path, std::string& error) {
    const std::string name = profile.empty() ? "default" : profile;
    std::error_code ec;
    if (IsPath(name)) {
        path = name;  // the loader says why a path cannot be read
        return true;
    }
    std::string looked;
    for (const std::string& folder : ProfileFolders()) {
        const std::filesystem::path p = std::filesystem::path(folder) / (name + ".json");
        // Any filesystem error lands in ec and reads as "not here", so an unreadable folder is
        // skipped rather than failing the search.
        if (std::filesystem::is_regular_file(p, ec)) {
            path = p.string();
            return true;
        }
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    std::string builtIn;
    for (const BuiltinProfile& p : BuiltinProfiles()) builtIn += (builtIn.empty() ? "" : ", ") + std::string(p.name);
    error = "no profile named '" + name + "' (looked in: " + (looked.empty() ? "no folders" : looked) +
            "; built in: " + builtIn + ")";
    return false;
}

bool LoadProfile(const std::string& profile, MachineProfile& out, std::string& error) {
    const std::string name = profile.empty() ? "default" : profile;
    std::string path;
    std::string notFound;
    // A file in a folder takes precedence over a built-in profile of the same name. The error is
    // set only when both lookups fail.
    if (FindProfile(name, path, notFound)) return LoadMachineProfile(path, out, error);
    if (FindBuiltinProfile(name)) return LoadMachineProfile(BuiltinProfilePath(name), out, error);
    error = notFound;
    return false;
}

bool UseImageFile(MachineProfile& m, const std::string& path, std::string& error) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no such image file";
        return false;
    }
    if (bytes < 512) {
        error = path + ": an image needs at least one 512-byte sector";
        return false;
    }
    if (m.channels.empty() || !m.channels[0].master) {
        error = "the profile has no drive for the image";
        return false;
    }
    // Copies the profile's master drive, so settings other than those reset below (model, timings)
    // carry over to the image drive.
    auto d = std::make_shared<DriveProfile>(*m.channels[0].master);
    d->imagePath = std::filesystem::absolute(path, ec).string();
    d->imageWritable = false;
    // The size is counted in whole sectors and any tail is dropped. A 1,000,000-byte file gives
    // 1953 sectors (999,936 bytes), and the last 64 bytes are never read.
    d->maxLba = d->nativeMaxLba = static_cast<int64_t>(bytes / 512);
    // 0x0FFFFFFF is the largest 28-bit LBA. An image of 0x10000000 sectors or more turns lba48 on,
    // and a smaller one keeps the profile's setting.
    if (d->maxLba > 0x0FFFFFFF) d->lba48 = true;
    d->unc.clear();
    d->idnf.clear();
    d->slow.clear();
    d->hang.clear();
    d->passport.clear();
    m.channels[0].master = std::move(d);
    return true;
}

std::unique_ptr<VirtualMachine> MakeVirtualMachine(const std::string& profile, Clock& clock, uint16_t base,
                                                   uint16_t ctrl, std::string& error, const std::string& image) {
    MachineProfile m;
    if (!LoadProfile(profile, m, error)) return nullptr;
    if (!image.empty() && !UseImageFile(m, image, error)) return nullptr;
    return std::make_unique<VirtualMachine>(m, clock, base, ctrl);
}

}  // namespace kvl
