/*
 * Tests the vendor command pair keyed by a five-byte setting. The key text decides whether the
 * button is enabled, and RunTrCommands writes two task-file sets while the scan worker's gate is
 * closed. GateWatchingPorts wraps the scripted ports and counts every access as made with the gate
 * closed or open. A command refused because another drive command holds the channel must touch no
 * port.
 */
#include "shell/tr_command.h"

#include <gtest/gtest.h>

#include "support/expecting_port_space.h"
#include "support/ata_setup.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(TrCommand, KeySettingParsesOrDisablesTheButton) {
    // The key must be exactly five hex bytes. An empty key, six bytes, four bytes or a non-hex
    // character all disable the button.
    EXPECT_FALSE(TrButtonEnabled(""));
    EXPECT_FALSE(TrButtonEnabled("0102030405FF"));
    EXPECT_FALSE(TrButtonEnabled("01020304"));
    EXPECT_FALSE(TrButtonEnabled("0102030G05"));
    // Space, colon, dash and comma all separate bytes, and hex digits may be in either case.
    EXPECT_EQ(ParseVendorKey("01 02:03-0a,FF"), (VendorKey{0x01, 0x02, 0x03, 0x0A, 0xFF}));
}

// Notes at every access whether the scan worker's gate was closed.
struct GateWatchingPorts : PortSpace {
    GateWatchingPorts(PortSpace& inner, const WorkerGate& gate) : inner(inner), gate(gate) {}
    uint8_t In8(uint16_t port) override { return Watch(), inner.In8(port); }
    uint16_t In16(uint16_t port) override { return Watch(), inner.In16(port); }
    uint32_t In32(uint16_t port) override { return Watch(), inner.In32(port); }
    void Out8(uint16_t port, uint8_t v) override { Watch(), inner.Out8(port, v); }
    void Out16(uint16_t port, uint16_t v) override { Watch(), inner.Out16(port, v); }
    void Out32(uint16_t port, uint32_t v) override { Watch(), inner.Out32(port, v); }
    // The comma operator runs Watch before the forwarded access, so the gate state is noted as it
    // was at the time of the access.
    void Watch() { (gate.Closed() ? closed : open) += 1; }
    PortSpace& inner;
    const WorkerGate& gate;
    int closed = 0, open = 0;
};

TEST(TrCommand, SendsTheKeyedPairWithWorkersParked) {
    VirtualClock clock;
    ScriptedPortSpace ports(&clock);
    ports.Set(0x376, 0x50);
    ports.Set(0x177, 0x50);
    AtaContext a;
    ChannelOwner channel;
    // Marks a scan worker alive and starting, so RunTrCommands has a gate to close.
    channel.flags.ScanThreadAlive = true;  // a scan worker lives (parked at once: it makes no access)
    channel.WorkerStarting(true);
    GateWatchingPorts watched(ports, channel.scanGate);
    test::WireAta(a, watched, clock);
    a.ch.BsyTimeout = 1000000;
    {
        DriveCommand other(channel);
        EXPECT_FALSE(RunTrCommands(a, channel, VendorKey{}));  // another drive command runs
    }
    EXPECT_TRUE(ports.Accesses().empty());
    EXPECT_TRUE(RunTrCommands(a, channel, VendorKey{0x11, 0x22, 0x33, 0x44, 0x55}));
    channel.WorkerFinished(true);

    std::vector<PortAccess> taskFile;
    for (const PortAccess& w : ports.Writes()) {
        // Keeps only writes to the secondary task-file ports 171h–177h.
        if (w.port >= 0x171 && w.port <= 0x177) taskFile.push_back(w);
    }
    const std::vector<PortAccess> first = {Wr(0x171, 0x11), Wr(0x172, 0x22), Wr(0x173, 0x33), Wr(0x174, 0x44),
                                           Wr(0x175, 0x55), Wr(0x176, 0xA0), Wr(0x177, 0x80)};
    ASSERT_GE(taskFile.size(), 14u);
    EXPECT_EQ(std::vector<PortAccess>(taskFile.begin(), taskFile.begin() + 7), first);
    const std::vector<PortAccess> second = {Wr(0x171, 0), Wr(0x172, 0), Wr(0x173, 0), Wr(0x174, 0),
                                            Wr(0x175, 0), Wr(0x176, 0xE0), Wr(0x177, 0xF7)};
    bool found = false;
    // Searches from index 7 onward, because other writes may come between the two sets.
    for (size_t i = 7; i + 7 <= taskFile.size(); ++i) {
        found = found || std::vector<PortAccess>(taskFile.begin() + static_cast<long>(i), taskFile.begin() + static_cast<long>(i) + 7) == second;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(watched.open, 0) << "the worker is parked for both commands";
    EXPECT_GT(watched.closed, 0);
    // The gate is open again after the commands.
    EXPECT_FALSE(channel.scanGate.Closed());
}

}  // namespace
}  // namespace kvl
