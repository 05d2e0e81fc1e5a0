#include "shell/tr_command.h"

#include <gtest/gtest.h>

#include "support/expecting_port_space.h"
#include "support/ata_setup.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(TrCommand, KeySettingParsesOrDisablesTheButton) {
    EXPECT_FALSE(TrButtonEnabled(""));
    EXPECT_FALSE(TrButtonEnabled("0102030405FF"));
    EXPECT_FALSE(TrButtonEnabled("01020304"));
    EXPECT_FALSE(TrButtonEnabled("0102030G05"));
    EXPECT_EQ(ParseVendorKey("01 02:03-0a,FF"), (VendorKey{0x01, 0x02, 0x03, 0x0A, 0xFF}));
}

struct RecordingGate : WorkerGate {
    explicit RecordingGate(const ScriptedPortSpace& p) : ports(p) {}
    void Suspend() override { suspendedAt = ports.Accesses().size(); }
    void Resume() override { resumedAt = ports.Accesses().size(); }
    const ScriptedPortSpace& ports;
    size_t suspendedAt = SIZE_MAX, resumedAt = SIZE_MAX;
};

TEST(TrCommand, SendsTheKeyedPairWithWorkersParked) {
    VirtualClock clock;
    ScriptedPortSpace ports(&clock);
    ports.Set(0x376, 0x50);
    ports.Set(0x177, 0x50);
    AtaContext a;
    test::WireAta(a, ports, clock);
    a.ch.BsyTimeout = 1000000;
    RecordingGate gate(ports);
    RunTrCommands(a, gate, VendorKey{0x11, 0x22, 0x33, 0x44, 0x55});

    std::vector<PortAccess> taskFile;
    for (const PortAccess& w : ports.Writes()) {
        if (w.port >= 0x171 && w.port <= 0x177) taskFile.push_back(w);
    }
    const std::vector<PortAccess> first = {Wr(0x171, 0x11), Wr(0x172, 0x22), Wr(0x173, 0x33), Wr(0x174, 0x44),
                                           Wr(0x175, 0x55), Wr(0x176, 0xA0), Wr(0x177, 0x80)};
    ASSERT_GE(taskFile.size(), 14u);
    EXPECT_EQ(std::vector<PortAccess>(taskFile.begin(), taskFile.begin() + 7), first);
    const std::vector<PortAccess> second = {Wr(0x171, 0), Wr(0x172, 0), Wr(0x173, 0), Wr(0x174, 0),
                                            Wr(0x175, 0), Wr(0x176, 0xE0), Wr(0x177, 0xF7)};
    bool found = false;
    for (size_t i = 7; i + 7 <= taskFile.size(); ++i) {
        found = found || std::vector<PortAccess>(taskFile.begin() + static_cast<long>(i), taskFile.begin() + static_cast<long>(i) + 7) == second;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(gate.suspendedAt, 0u);
    EXPECT_EQ(gate.resumedAt, ports.Accesses().size());
}

}  // namespace
}  // namespace kvl
