#include "ata/task_file.h"

#include <gtest/gtest.h>

#include "ata/expecting_port_space.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

struct Fixture {
    VirtualClock clock{2993.12, 10};
    ScriptedPortSpace ports{&clock};
    MemoryEventLog log;
    AtaContext ata;
    Fixture() {
        ata.io = &ports;
        ata.clock = &clock;
        ata.log = &log;
        ata.time.SetCpuMHz(2993.12);
        ata.ch.BsyTimeout = BsyTimeoutTicks(15, ata.time);
        ata.ch.DrqTimeout = DrqTimeoutTicks(10, ata.time);
        ata.ch.DrdyTimeout = DrdyTimeoutTicks(2, ata.time);
    }
};

TEST(IssueLba48, WritesHighBytesThenLowBytesInOrder) {
    Fixture f;
    f.ata.ch.Lba48 = true;
    IssueLba48(f.ata, 0x42, 0x0100, 0x000012345678);
    const std::vector<PortAccess> want = {Wr(0x171, 0x00), Wr(0x172, 0x01), Wr(0x173, 0x12), Wr(0x174, 0x00),
                                          Wr(0x175, 0x00), Wr(0x171, 0x00), Wr(0x172, 0x00), Wr(0x173, 0x78),
                                          Wr(0x174, 0x56), Wr(0x175, 0x34), Wr(0x176, 0xE0), Wr(0x177, 0x42)};
    EXPECT_EQ(f.ports.Writes(), want);
}

}  // namespace
}  // namespace kvl
