// Any bytes as a S.M.A.R.T. data sector, the next 512 as its thresholds sector, the byte after
// them as the vendor: the attribute table, the test rows, the cell colours and the clipboard
// text never crash.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "smart/smart_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvl;
    SmartSector sector{}, thresholds{};
    std::memcpy(sector.data(), data, std::min(size, sector.size()));
    if (size > sector.size()) std::memcpy(thresholds.data(), data + sector.size(), std::min(size - sector.size(), thresholds.size()));
    const uint8_t vendor = size > 1024 ? data[1024] % 16 : 0;
    const auto rows = DecodeAttributes(sector, thresholds, vendor);
    FUZZ_CHECK(rows.size() <= 30);
    for (const auto& row : rows) {
        for (int column = 0; column < 8; ++column) (void)AttributeCellColour(row, column);
    }
    (void)SmartClipboardText(rows);
    const SmartTestRows tests = BuildTestRows(sector);
    for (int r = 0; r < 5; ++r) {
        for (int column = 0; column < 2; ++column) (void)TestCellColour(tests, r, column);
    }
    (void)MeterPosition(sector[363]);
    return 0;
}
