// The partition viewer's reads from the drive: a table or first sector the channel cannot
// address is not read at all, never read at the address cut to 28 bits (a phantom partition).
#include <gtest/gtest.h>

#include "scan/scan_fixture.h"
#include "tools/partition_viewer.h"

namespace kvl::test {
namespace {

TEST(DriveSectorSource, SectorsPast28BitsAreNotReadOnA28BitChannel) {
    ProgramContext p(300000000, false);
    DriveSectorSource src(p.ata);
    SectorBytes out{};
    EXPECT_FALSE(src.ReadTable(268435456 + 63, out));
    EXPECT_FALSE(src.ReadFirstSector(268435456 + 63, out));
    EXPECT_TRUE(p.Sent().empty());
    EXPECT_TRUE(src.ReadTable(268435455, out));
    EXPECT_EQ(p.Sent().back().lba, 268435455);
}

}  // namespace
}  // namespace kvl::test
