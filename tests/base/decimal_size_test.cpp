// Sizes in the units drive makers print, with the binary figure beside them.
#include "base/decimal_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace kvl {
namespace {

TEST(DecimalSize, Table) {
    const struct {
        uint64_t bytes;
        const char* text;  // DecimalSizeWithBinary
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {512, "512 bytes"},  // one sector
        {999, "999 bytes"},
        {1000, "1.0 kB (1000 bytes)"},
        {1024, "1.0 kB (1.0 KiB)"},
        {999949, "999.9 kB (976.5 KiB)"},
        {999950, "1.0 MB (976.5 KiB)"},  // 999.95 kB rounds up into the next unit
        {1048524, "1.0 MB (1023.9 KiB)"},
        {1048525, "1.0 MB (1.0 MiB)"},  // 1023.95 KiB likewise
        {134217728, "134.2 MB (128.0 MiB)"},
        {256060514, "256.1 MB (244.2 MiB)"},
        {500107862016, "500.1 GB (465.8 GiB)"},  // 976773168 sectors
        {999949999999, "999.9 GB (931.3 GiB)"},
        {999950000000, "1.0 TB (931.3 GiB)"},
        {2000398934016, "2.0 TB (1.8 TiB)"},  // 3907029168 sectors
        {uint64_t{1} << 57, "144.1 PB (128.0 PiB)"},  // 2^48 sectors
        {std::numeric_limits<uint64_t>::max(), "18.4 EB (16.0 EiB)"},
    };
    // The decimal figure has one decimal and moves to the next unit once it reaches 999.95 of the
    // current one. The binary figure follows in parentheses from 1000 bytes up, and below 1024 it
    // is a plain byte count.
    for (const auto& c : cases) EXPECT_EQ(DecimalSizeWithBinary(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(DecimalSize(500107862016), "500.1 GB");
    EXPECT_EQ(BinarySize(1000), "1000 bytes");
}

TEST(DecimalSize, BytesOfSectors) {
    // Sectors are 512 bytes each. A negative count gives 0, and the int64 maximum, whose byte
    // count exceeds 64 bits, saturates at the uint64 maximum.
    EXPECT_EQ(BytesOfSectors(-1), 0u);
    EXPECT_EQ(BytesOfSectors(0), 0u);
    EXPECT_EQ(BytesOfSectors(1), 512u);
    EXPECT_EQ(BytesOfSectors(int64_t{1} << 48), uint64_t{1} << 57);
    EXPECT_EQ(BytesOfSectors(std::numeric_limits<int64_t>::max()), std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace kvl
