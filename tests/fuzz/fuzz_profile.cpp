// Any text as a profile: the loader either builds a machine or refuses with the file and the
// field, never crashes or waits. Files it names resolve in a folder that does not exist, so
// only absolute names reach real files (a device or a FIFO is refused unread).
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "sim/drive_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    const std::string text(reinterpret_cast<const char*>(data), size);
    MachineProfile m;
    std::string error;
    const bool ok = ParseMachineProfile(text, "/nonexistent-kvl-fuzz/p.json", m, error);
    FUZZ_CHECK(ok || error.rfind("/nonexistent-kvl-fuzz/p.json: ", 0) == 0);
    FUZZ_CHECK(!ok || !m.channels.empty());
    return 0;
}
