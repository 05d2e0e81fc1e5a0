#pragma once
// What the S.M.A.R.T. sectors need to remember: the attribute table as the drive started,
// and where each attribute sits in a saved data sector.
#include <vector>

#include "sim/drive_profile.h"

namespace kvl {

class AtaDevice;

struct SmartLive {
    explicit SmartLive(AtaDevice& d);
    std::vector<SimAttribute> initial;
    std::vector<int> slot;  // entry index in the data sector
};

// A rewrite moved an unreadable sector to a spare: reallocated +1, pending -1.
void ReallocateAttributes(AtaDevice& d);

}  // namespace kvl
