// The seek test against the virtual drive's mechanics: the average it reports follows the
// profile's seek and rotation, and the acoustic level slows the seeks down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "channel/channel_owner.h"
#include "seek/seek_control.h"
#include "sim/ata_device.h"
#include "sim/sim_profiles.h"
#include "support/ata_setup.h"

namespace kvl::test {
namespace {

struct Host : SeekHost {
    int64_t maxLba = 0;
    bool GetPassport(SeekDriveFacts& f, SeekOptions&) override {
        f.MaxLba = maxLba;
        return true;
    }
    bool ConfirmWrite(const std::string&) override { return false; }
};

// The average of `passes` passes on the profile, in ms, with the drive's acoustic level set first.
double Average(const std::string& profile, int mode, uint64_t passes, int aamLevel = -1) {
    VirtualClock clock{3000.0, 30};
    std::string error;
    std::unique_ptr<VirtualMachine> vm = MakeVirtualMachine(profile, clock, 0x170, 0x376, error);
    EXPECT_TRUE(vm) << error;
    if (!vm) return 0;
    NullEventLog log;
    AtaContext a;
    WireAta(a, *vm, clock, &log);
    int64_t sectors = 0;
    vm->WithDrive([&](AtaDevice& d) { sectors = d.profile.maxLba; });
    a.ch.Lba48 = sectors > 0x0FFFFFFF;
    if (aamLevel >= 0) {
        const uint8_t sub = aamLevel == 0 ? 0xC2 : 0x42;
        EXPECT_TRUE(NonDataCommand(a, AtaCommand::SetFeatures(sub, static_cast<uint8_t>(aamLevel))).Ok());
    }
    ChannelOwner coord;
    Random random;
    SeekSession s(a, coord, random);
    Host host;
    host.maxLba = sectors;
    SeekView view;
    s.options.EndLbaText = std::to_string(sectors);
    s.options.Mode = mode;
    s.options.TimeoutMs = 1000;
    s.passLimit = passes;
    if (!SeekBtnClick(s, host, view)) return 0;
    while (PumpSeek(s, view)) std::this_thread::yield();
    return static_cast<double>(s.state.AverageSum) / static_cast<double>(s.state.Passes) / 10.0;
}

TEST(SeekModel, AverageFollowsTheProfilesSeekAndRotation) {
    // default: 8.5 ms average seek, 7200 rpm (half a revolution 4.17 ms).
    const double dflt = Average("default", 1, 640);
    EXPECT_NEAR(dflt, 8.5 + 4.17, 1.5);
    // old: 12 ms, 5400 rpm (5.56 ms).
    const double old = Average("old", 1, 640);
    EXPECT_NEAR(old, 12.0 + 5.56, 2.0);
    EXPECT_GT(old, dflt + 2.0);
    // A SEEK has no rotational wait.
    EXPECT_NEAR(Average("old", 0, 640), 12.0, 1.5);
}

TEST(SeekModel, MinimumAcousticLevelSlowsTheSeeks) {
    const double off = Average("default", 1, 640, 0);
    const double fast = Average("default", 1, 640, 0xFE);
    const double quiet = Average("default", 1, 640, 0x80);
    EXPECT_NEAR(off, fast, 0.3);
    // Seeks 1.6 times as long; the rotational wait stays.
    EXPECT_NEAR(quiet - 4.17, 1.6 * (fast - 4.17), 1.5);
    std::printf("seek averages: default %.2f (off %.2f, 80h %.2f)\n", fast, off, quiet);
}

}  // namespace
}  // namespace kvl::test
