#pragma once
// The three time-out sliders of the Setup page: position -> label text and time-out in ticks.
#include <string>

#include "ata/ata_channel.h"

namespace kvl {

struct SliderRange {
    int min, max, design;
    int Clamp(int position) const { return position < min ? min : position > max ? max : position; }
};
inline constexpr SliderRange kBsySlider{1, 60, 15};   // BSYTrack, seconds
inline constexpr SliderRange kDrqSlider{1, 60, 10};   // DRQTrack, steps of 10 ms
inline constexpr SliderRange kDrdySlider{1, 10, 3};   // DRDYTrack, seconds

std::string BsyLabel(int position);   // "15 s"
std::string DrqLabel(int position);   // "100ms"
std::string DrdyLabel(int position);  // "3 s"

// The positions as the sliders hold them (clamped), and the handlers that set the matching
// time-out of the channel and return the label text.
struct SliderState {
    int bsy = kBsySlider.design;
    int drq = kDrqSlider.design;
    int drdy = kDrdySlider.design;

    std::string OnBsy(AtaChannel& ch, const TimeBase& time, int position);
    std::string OnDrq(AtaChannel& ch, const TimeBase& time, int position);
    std::string OnDrdy(AtaChannel& ch, const TimeBase& time, int position);
    // All three time-outs again (after the clock was measured or a new channel chosen).
    void ApplyAll(AtaChannel& ch, const TimeBase& time) const;
};

}  // namespace kvl
