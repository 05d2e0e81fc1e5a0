#include <gtest/gtest.h>

#include "ata/expecting_port_space.h"
#include "ata/recording_port_space.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(ExpectingPortSpace, NamesThePortAndBothValuesAndLeftovers) {
    VirtualClock clock(2993.12, 7);
    ExpectingPortSpace ports({Wr(0x177, 0xEC), Rd(0x177, 0x58), Rd(0x170, 0x1234, 2)}, &clock);
    ports.Out8(0x177, 0xE7);
    EXPECT_EQ(ports.In8(0x177), 0x58);
    const std::vector<std::string> failures = ports.Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("177h"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("ECh"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("E7h"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("never happened"), std::string::npos) << failures[1];
    EXPECT_EQ(clock.ReadTsc(), 14u);  // every access costs its ticks
}

TEST(ExpectingPortSpace, AccessBeyondTheListFails) {
    ExpectingPortSpace ports({});
    ports.In8(0x3F6);
    ASSERT_EQ(ports.Failures().size(), 1u);
    EXPECT_NE(ports.Failures()[0].find("3F6h"), std::string::npos);
}

TEST(ScriptedPortSpace, QueuedValuesThenTheLastSticksAndEchoes) {
    ScriptedPortSpace ports;
    ports.Queue(0x177, {0x80, 0x50});
    ports.Echo(0x172);
    EXPECT_EQ(ports.In8(0x177), 0x80);
    EXPECT_EQ(ports.In8(0x177), 0x50);
    EXPECT_EQ(ports.In8(0x177), 0x50);
    EXPECT_EQ(ports.In8(0x172), 0xFF);  // nothing answers yet
    ports.Out8(0x172, 0x55);
    EXPECT_EQ(ports.In8(0x172), 0x55);
    EXPECT_EQ(ports.In16(0x170), 0xFFFF);
}

TEST(RecordingPortSpace, TraceUsesRegisterNames) {
    ScriptedPortSpace inner;
    inner.Set(0x177, 0x58);
    inner.Set(0x376, 0x50);
    RecordingPortSpace ports(inner);
    ports.Out8(0x177, 0xEC);
    ports.In8(0x177);
    ports.In8(0x376);
    ports.Out8(0x376, 0x04);
    uint16_t words[2];
    ports.InString16(0x170, words, 2);
    EXPECT_EQ(ports.Trace(0x170, 0x376),
              "wr 177h Command = ECh\n"
              "rd 177h Status = 58h (DRDY DSC DRQ)\n"
              "rd 376h AltStatus = 50h (DRDY DSC)\n"
              "wr 376h DeviceControl = 04h\n"
              "rd 170h Data = FFFFh\n"
              "rd 170h Data = FFFFh\n");
    EXPECT_EQ(ports.Writes().size(), 2u);
}

}  // namespace
}  // namespace kvl
