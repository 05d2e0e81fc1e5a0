// The acoustic management strip: the command each action sends, the passport refresh that
// follows, and what the strip shows of the drive's answer.
#include <gtest/gtest.h>

#include <optional>

#include "identify/passport.h"
#include "scan/scan_fixture.h"
#include "seek/aam.h"

namespace kvl::test {
namespace {

// Records what both the AAM strip and the passport show. `track` stays empty until something moves
// it.
struct StripView : AamView, PassportView {
    std::optional<int> track;   // where the window's track stands
    std::string led = "AAM";
    bool enabled = false;
    void MoveTrack(int p) override { track = p; }
    void ShowLed(const std::string& t) override { led = t; }
    void ShowAam(bool on, std::optional<int> pos, const std::string& text) override {
        enabled = on;
        // A shown position is raised to 128, the track's lowest point, so a level of 0 puts the
        // track at 128.
        if (pos) track = std::max(*pos, 128);  // the track's minimum
        led = text;
    }
};

struct AamRig {
    VirtualClock clock{3000.0, 30};
    std::unique_ptr<VirtualMachine> vm;
    MemoryEventLog log;
    AtaContext ata;
    ChannelOwner coord;
    PassportState st;
    PassportOptions opt;
    StripView view;
    AamStrip strip;
    // Declared after the members it refers to, so ata, st, opt, view and coord are built before pc
    // takes them.
    PassportContext pc{ata, st, opt, &view, nullptr, &coord};
    // Copies the first channel's master profile with only the aam flag changed. The flag logSent
    // makes the drive record the commands that Sent returns.
    explicit AamRig(bool aam = true) {
        MachineProfile m = ExactDrive(100000, false, 1.0);
        auto d = std::make_shared<DriveProfile>(*m.channels[0].master);
        d->aam = aam;
        m.channels[0].master = d;
        vm = std::make_unique<VirtualMachine>(m, clock);
        WireAta(ata, *vm, clock, &log);
        vm->WithDrive([](AtaDevice& dev) { dev.logSent = true; });
    }
    std::vector<SentCommand> Sent() {
        std::vector<SentCommand> out;
        vm->WithDrive([&](AtaDevice& d) { out = d.sent; });
        return out;
    }
    // SET FEATURES sent: features and count.
    std::vector<std::pair<int, int>> Features() {
        std::vector<std::pair<int, int>> out;
        for (const SentCommand& c : Sent()) {
            // Keeps only SET FEATURES (0xEF) with subcommand 0x42 (enable AAM with the level in
            // the count) or 0xC2 (disable AAM).
            if (!c.reset && c.regs.command == 0xEF && (c.regs.features == 0x42 || c.regs.features == 0xC2)) out.emplace_back(c.regs.features, c.regs.count);
        }
        return out;
    }
    uint8_t DriveLevel() {
        uint8_t l = 0;
        vm->WithDrive([&](AtaDevice& d) { l = d.aamLevel; });
        return l;
    }
};

TEST(Aam, TrackChangeShowsOnlyAndReleaseSendsTheLevelQuietly) {
    AamRig rig;
    ASSERT_TRUE(GetPassport(rig.pc, false, true));
    EXPECT_TRUE(rig.view.enabled);
    // After the passport read the strip is enabled and shows the drive's level of 254.
    EXPECT_EQ(rig.view.led, "254");
    AAMTrackChange(rig.strip, rig.view, 200);
    EXPECT_EQ(rig.view.led, "200");
    // Moving the track only changes the LED and sends no command.
    EXPECT_TRUE(rig.Features().empty());
    rig.view.track = 200;
    // Both kinds of release send the level with 0x42 and refresh quietly, leaving the track where
    // it stands.
    for (bool mouse : {true, false}) {
        AAMTrackRelease(rig.pc, rig.strip, mouse);
        EXPECT_EQ(rig.Features().back(), std::make_pair(0x42, 200));
        EXPECT_EQ(rig.DriveLevel(), 200);
        EXPECT_EQ(rig.view.led, "200");
        EXPECT_EQ(rig.view.track, 200);  // quiet: the refresh leaves the track alone
        EXPECT_FALSE(rig.st.QuietPassportRefresh);
    }
    int adjusting = 0;
    for (const LogRow& r : rig.log.Rows()) adjusting += r.text == "Adjusting AAM, set value=200" && r.kind == kLogPlain;
    // One plain log line per release, two in all.
    EXPECT_EQ(adjusting, 2);
}

TEST(Aam, MinAndOff) {
    AamRig rig;
    // The minimum is sent as 0x80, which is 128.
    AAMMinBtnClick(rig.pc, rig.strip, rig.view);
    EXPECT_EQ(rig.Features(), (std::vector<std::pair<int, int>>{{0x42, 0x80}}));
    EXPECT_EQ(rig.log.Rows()[0].text, "AAM minimum set (val=128)");
    EXPECT_EQ(rig.log.Rows()[0].kind, kLogStep);
    EXPECT_EQ(rig.strip.AamLevel, 128);
    EXPECT_EQ(rig.view.led, "128");
    EXPECT_EQ(rig.DriveLevel(), 0x80);

    AAMTrackChange(rig.strip, rig.view, 220);
    // OFF sends 0xC2 with the strip's kept level of 128. The drive then reports 0, shown as "OFF".
    AAMOffBtnClick(rig.pc, rig.strip, rig.view);
    EXPECT_EQ(rig.Features().back(), std::make_pair(0xC2, 128));
    EXPECT_EQ(rig.DriveLevel(), 0);
    EXPECT_EQ(rig.view.led, "OFF");
    EXPECT_EQ(rig.view.track, 128);  // a level below 80h puts the track at its minimum
    bool logged = false;
    for (const LogRow& r : rig.log.Rows()) logged |= r.text == "AAM OFF command";
    EXPECT_TRUE(logged);
}

TEST(Aam, ADriveWithoutAamRefusesAndTheStripStaysOff) {
    AamRig rig(false);
    // The drive refuses the 0xC2, so the LED keeps its default text and the strip stays disabled.
    AAMOffBtnClick(rig.pc, rig.strip, rig.view);
    EXPECT_EQ(rig.Features().back().first, 0xC2);
    EXPECT_EQ(rig.view.led, "AAM");  // the refusal leaves no "OFF"
    EXPECT_FALSE(rig.view.enabled);
}

}  // namespace
}  // namespace kvl::test
