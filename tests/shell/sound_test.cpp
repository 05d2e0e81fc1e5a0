/*
 * These tests cover SoundSwitches, which couple the "All Sound" and "Sound" boxes and enable the
 * bell box, and Speaker. Speaker sets PC timer channel 2 through ports 43h and 42h, turns the
 * speaker on and off through bits 0 and 1 of port 61h, and waits on the clock while a tone plays.
 * Without a port space it calls a fallback callback, if one is set. Every sound first checks the
 * switches, so a disabled switch leaves the ports and the clock untouched.
 */
#include "shell/sound.h"

#include <gtest/gtest.h>

#include "support/expecting_port_space.h"
#include "ata/virtual_clock.h"

namespace kvl {
namespace {

TEST(SoundSwitches, AllSoundAndSoundAreCoupledAndGateTheBell) {
    SoundSwitches sw;
    // Turning off "Sound" also clears "All Sound" and disables the bell box.
    SoundSwitches::View v = sw.OnSndChk(false);
    EXPECT_FALSE(v.altSndChecked);
    EXPECT_FALSE(v.bellEnabled);
    EXPECT_TRUE(v.bellChecked);  // stays checked, only disabled
    v = sw.OnAltSndChk(true);
    EXPECT_TRUE(v.sndChecked);
    EXPECT_TRUE(v.bellEnabled);
    v = sw.OnAltSndChk(false);
    EXPECT_FALSE(v.sndChecked);
    EXPECT_FALSE(v.bellEnabled);
}

TEST(Speaker, NoToneWhileAllSoundIsOffEvenWithBellChecked) {
    SoundSwitches sw;
    sw.OnSndChk(false);
    ScriptedPortSpace ports;
    VirtualClock clock;
    Speaker speaker(sw, &ports, &clock);
    int beeps = 0;
    speaker.SetFallback([&](uint16_t, uint16_t) { ++beeps; });
    speaker.RingBell();
    speaker.PlayTone(1000, 10);
    EXPECT_TRUE(ports.Accesses().empty());
    EXPECT_EQ(beeps, 0);
    // A muted tone does not advance the clock either.
    EXPECT_EQ(clock.ReadTsc(), 0u);
}

TEST(Speaker, ToneTouchesOnlyTheTwoSpeakerBitsOfPort61) {
    SoundSwitches sw;
    VirtualClock clock(1000.0);
    // B6h is the timer control word for channel 2, low then high byte, square wave. The divisor
    // 300 goes out as 2Ch and then 01h. Port 61h is changed read-modify-write: B0h becomes B3h,
    // and F3h becomes F0h.
    ExpectingPortSpace ports({
        Wr(0x43, 0xB6), Wr(0x42, 0x2C), Wr(0x42, 0x01),  // divisor 012Ch = 300
        Rd(0x61, 0xB0), Wr(0x61, 0xB3),                   // gate and data on, the rest kept
        Rd(0x61, 0xF3), Wr(0x61, 0xF0),                   // off again: read, clear bits 0-1, write
    });
    Speaker speaker(sw, &ports, &clock);
    speaker.PlayTone(300, 70);
    EXPECT_EQ(ports.Failures(), std::vector<std::string>{});
    // The clock advances by the tone's 70 ms.
    EXPECT_EQ(clock.ReadTsc(), clock.TicksFromMicros(70000));
}

TEST(Speaker, BellIsFiveFallingTonesAndObeysItsSwitch) {
    SoundSwitches sw;
    ScriptedPortSpace ports;
    VirtualClock clock;
    Speaker speaker(sw, &ports, &clock);
    speaker.RingBell();
    std::vector<uint32_t> divisors;
    const auto writes = ports.Writes();
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
        // Consecutive writes to port 42h are the low and high bytes of one divisor.
        if (writes[i].port == 0x42 && writes[i + 1].port == 0x42) divisors.push_back(writes[i].value | writes[i + 1].value << 8);
    }
    EXPECT_EQ(divisors, (std::vector<uint32_t>{300, 400, 500, 600, 700}));
    // Five tones of 70 ms each add up to 350 ms.
    EXPECT_EQ(clock.ReadTsc(), clock.TicksFromMicros(350000));

    ports.ClearLog();
    // With the bell box cleared, RingBell makes no port access.
    sw.OnBellChk(false);
    speaker.RingBell();
    EXPECT_TRUE(ports.Accesses().empty());
}

TEST(Speaker, WithoutSpeakerPortsTheFallbackSounds) {
    SoundSwitches sw;
    VirtualClock clock;
    // A null port space sends tones to the fallback; with no fallback set, the bell is silent.
    Speaker speaker(sw, nullptr, &clock);
    speaker.RingBell();  // no fallback: silence, no crash
    std::vector<uint16_t> heard;
    speaker.SetFallback([&](uint16_t divisor, uint16_t ms) {
        heard.push_back(divisor);
        EXPECT_EQ(ms, 70);
    });
    speaker.RingBell();
    EXPECT_EQ(heard, (std::vector<uint16_t>{300, 400, 500, 600, 700}));
}

}  // namespace
}  // namespace kvl
