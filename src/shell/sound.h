#pragma once
// The PC-speaker sounds: single tones through the programmable interval timer's channel 2 and
// the end-of-test bell, with the switches that silence them.
#include <atomic>
#include <cstdint>
#include <functional>

#include "ata/ata_channel.h"
#include "ata/clock.h"
#include "ata/port_space.h"

namespace kvl {

// "All sound" (Setup), "sound" (beside the log) and "Bell". The first two always show the same
// state, and "Bell" is enabled exactly while they are checked. Tones read the switches from any
// thread, so those two are atomic.
struct SoundSwitches {
    std::atomic<bool> allSound{true};  // SndChk, and AltSndChk shows the same
    std::atomic<bool> bell{true};      // BellChk
    bool bellEnabled = true;

    // What the three boxes show after a change.
    struct View {
        bool sndChecked, altSndChecked, bellChecked, bellEnabled;
    };
    View OnSndChk(bool checked) { return Couple(checked); }
    View OnAltSndChk(bool checked) { return Couple(checked); }
    View OnBellChk(bool checked) {
        bell = checked;
        return Current();
    }
    View Current() const { return {allSound.load(), allSound.load(), bell.load(), bellEnabled}; }

private:
    View Couple(bool checked) {
        allSound = checked;
        bellEnabled = checked;
        return Current();
    }
};

inline constexpr uint16_t kTimerCommandPort = 0x43, kTimerChannel2Port = 0x42, kSpeakerPort = 0x61;

class Speaker {
public:
    // `io` null: no speaker port can be reached (no port access); tones then go to the fallback
    // (the desktop's beep, or nothing when none is set). `clock` times the tones (none: no wait);
    // `ui` lets the window breathe before a tone.
    Speaker(SoundSwitches& switches, PortSpace* io, Clock* clock, UiHooks* ui = nullptr)
        : sw_(switches), io_(io), clock_(clock), ui_(ui) {}

    void SetPorts(PortSpace* io) { io_ = io; }
    void SetClock(Clock* clock) { clock_ = clock; }
    void SetUi(UiHooks* ui) { ui_ = ui; }
    void SetFallback(std::function<void(uint16_t divisor, uint16_t durationMs)> beep) { fallback_ = std::move(beep); }

    // One tone of 1.193182 MHz / divisor for durationMs, unless "All sound" is off.
    void PlayTone(uint16_t divisor, uint16_t durationMs);
    // The falling five-note chirp at the end of a long test, when "Bell" is checked.
    void RingBell();

private:
    SoundSwitches& sw_;
    PortSpace* io_;
    Clock* clock_;
    UiHooks* ui_;
    std::function<void(uint16_t, uint16_t)> fallback_;
};

}  // namespace kvl
