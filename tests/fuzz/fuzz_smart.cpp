// Any bytes as a S.M.A.R.T. data sector, the next 512 as its thresholds sector, the byte after
// them as the vendor: everything the lists show is decoded without a crash.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "smart/smart_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    SmartSector sector{}, thresholds{};
    std::memcpy(sector.data(), data, std::min(size, sector.size()));
    if (size > sector.size()) {
        std::memcpy(thresholds.data(), data + sector.size(), std::min(size - sector.size(), thresholds.size()));
    }
    const uint8_t vendor = size > 1024 ? data[1024] % 16 : 0;
    const SmartDecoded d = DecodeSmartSectors(sector.data(), thresholds.data(), vendor);
    FUZZ_CHECK(d.rows.size() <= 30 && d.rowColours.size() == d.rows.size());
    FUZZ_CHECK(d.meter >= 0);
    return 0;
}
