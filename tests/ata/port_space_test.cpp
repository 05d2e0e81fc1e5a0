/*
 * Tests the port-space test doubles. ExpectingPortSpace checks each access against a script and
 * reports mismatches, extra accesses and leftovers as nonfatal gtest failures, and it does so by
 * itself. ScriptedPortSpace answers reads from queued, fixed or echoed values, and
 * RecordingPortSpace forwards to another port space and prints a trace with register names and
 * status bits.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/expecting_port_space.h"
#include "ata/recording_port_space.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(ExpectingPortSpace, NamesThePortAndBothValuesAndLeftovers) {
    // Each access advances the clock by 7 ticks, so the two accesses below leave it at 14; Verify
    // costs nothing.
    VirtualClock clock(2993.12, 7);
    ExpectingPortSpace ports({Wr(0x177, 0xEC), Rd(0x177, 0x58), Rd(0x170, 0x1234, 2)}, &clock);
    // The wrong write counts as a failure, but the script still moves on, so the next read matches
    // the second entry.
    EXPECT_NONFATAL_FAILURE(ports.Out8(0x177, 0xE7), "expected write port 177h width 1 value ECh, got write port 177h width 1 value E7h");
    EXPECT_EQ(ports.In8(0x177), 0x58);
    EXPECT_NONFATAL_FAILURE(ports.Verify(), "access 3 never happened: read port 170h width 2 value 1234h");
    EXPECT_EQ(ports.Failures().size(), 2u);
    EXPECT_EQ(clock.ReadTsc(), 14u);  // every access costs its ticks
}

// A test that never asks the fake still fails: on a wrong access, on one too many, and on an
// expected access that never came.
TEST(ExpectingPortSpace, FailsTheRunningTestByItself) {
    EXPECT_NONFATAL_FAILURE(
        {
            ExpectingPortSpace ports({Wr(0x177, 0xEC)});
            ports.Out8(0x177, 0xE7);
        },
        "E7h");
    EXPECT_NONFATAL_FAILURE(
        {
            ExpectingPortSpace ports({});
            ports.In8(0x3F6);
        },
        "unexpected read port 3F6h");
    // Destroying the fake checks for leftovers, so a script that is never touched still fails.
    EXPECT_NONFATAL_FAILURE({ ExpectingPortSpace ports({Wr(0x177, 0xEC)}); }, "never happened: write port 177h");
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
    // Unscripted 16-bit reads float high too.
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
    // Trace takes the base and control ports to name registers. Status reads list their set bits,
    // and a two-word string read appears as one Data row per word.
    EXPECT_EQ(ports.Trace(0x170, 0x376),
              "wr 177h Command = ECh\n"
              "rd 177h Status = 58h (DRDY DSC DRQ)\n"
              "rd 376h AltStatus = 50h (DRDY DSC)\n"
              "wr 376h DeviceControl = 04h\n"
              "rd 170h Data = FFFFh\n"
              "rd 170h Data = FFFFh\n");
    // Only the two Out8 calls count as writes.
    EXPECT_EQ(ports.Writes().size(), 2u);
}

}  // namespace
}  // namespace kvl
