#pragma once
// Finding and loading the profile a `--sim[=PROFILE]` option names, and building the machine.
//
// PROFILE may be empty (the profile "default"), a bare name ("failing": the file
// failing.json in the profile folders), or a path (anything with a '/' or ending in ".json",
// relative to the current directory). The profile folders, searched in order: the folder in
// the environment variable KVL_PROFILE_DIR and <executable>/../share/korvelin/profiles (a
// user's own profiles beside an installed program). A name found in neither is one of the
// profiles built into the program (profiles/ of its source).
#include <memory>
#include <string>
#include <vector>

#include "ata/clock.h"
#include "sim/drive_profile.h"
#include "sim/virtual_machine.h"

namespace kvl {

std::vector<std::string> ProfileFolders();

// The file PROFILE names; false with an error listing where it was looked for (and the
// built-in names).
bool FindProfile(const std::string& profile, std::string& path, std::string& error);

// Loads the profile PROFILE names: its file, else the built-in profile of that name.
bool LoadProfile(const std::string& profile, MachineProfile& out, std::string& error);

// Finds, loads and builds: the machine, or null with an error naming the file and the field.
// With `image`, the first drive reads that raw image file (read-only; writes stay in memory),
// as large as the file and without the profile's defects.
std::unique_ptr<VirtualMachine> MakeVirtualMachine(const std::string& profile, Clock& clock, uint16_t base,
                                                   uint16_t ctrl, std::string& error, const std::string& image = {});

// The first drive of `m` on the raw image file `path`; false with an error when it is no file
// or not one whole sector long.
bool UseImageFile(MachineProfile& m, const std::string& path, std::string& error);

}  // namespace kvl
