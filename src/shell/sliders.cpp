/*
 * Turns the three time-out slider positions of the Setup page into label text and channel
 * time-outs. Each handler clamps the position into its slider's range, keeps it, writes the
 * matching tick count into the channel and returns the label. ApplyAll rewrites all three
 * time-outs from the kept positions.
 */
#include "shell/sliders.h"

#include "ata/time_base.h"

namespace kvl {

std::string BsyLabel(int position) { return std::to_string(position) + " s"; }
// DRQ positions count steps of 10 ms, so position 10 reads "100ms".
std::string DrqLabel(int position) { return std::to_string(position * 10) + "ms"; }
std::string DrdyLabel(int position) { return std::to_string(position) + " s"; }

std::string SliderState::OnBsy(AtaChannel& ch, const TimeBase& time, int position) {
    // An out-of-range position is kept clamped, so 70 is stored and labelled as 60.
    bsy = kBsySlider.Clamp(position);
    ch.BsyTimeout = BsyTimeoutTicks(bsy, time);
    return BsyLabel(bsy);
}

std::string SliderState::OnDrq(AtaChannel& ch, const TimeBase& time, int position) {
    drq = kDrqSlider.Clamp(position);
    ch.DrqTimeout = DrqTimeoutTicks(drq, time);
    return DrqLabel(drq);
}

std::string SliderState::OnDrdy(AtaChannel& ch, const TimeBase& time, int position) {
    drdy = kDrdySlider.Clamp(position);
    ch.DrdyTimeout = DrdyTimeoutTicks(drdy, time);
    return DrdyLabel(drdy);
}

void SliderState::ApplyAll(AtaChannel& ch, const TimeBase& time) const {
    SetTimeouts(ch, time, bsy, drq, drdy);
}

}  // namespace kvl
