#pragma once
// The acoustic management strip of the seek panel: the level track, MIN and OFF. Each action
// sends one SET FEATURES to the drive and re-reads the passport, whose read shows what the drive
// now reports on the strip.
#include <cstdint>
#include <string>

#include "identify/passport.h"

namespace kvl {

inline constexpr int kAamTrackMin = 128, kAamTrackMax = 254, kAamTrackInitial = 162, kAamTrackTick = 7;
inline constexpr uint8_t kAamEnable = 0x42, kAamDisable = 0xC2, kAamMinimum = 0x80;

struct AamStrip {
    int AamLevel = kAamTrackInitial;  // the level the track last reported; sent on release
};

// What the strip's handlers change in the window.
class AamView {
public:
    virtual ~AamView() = default;
    // Moves AAMTrack (the window's change handler follows, as the track's own).
    virtual void MoveTrack(int /*position*/) {}
    virtual void ShowLed(const std::string& /*text*/) {}
    // Lets the window process pending events.
    virtual void ProcessEvents() {}
};

// AAMTrackChange: no drive access; the level is sent on release.
void AAMTrackChange(AamStrip& s, AamView& view, int position);
// AAMTrackMouseUp (`mouse`) and AAMTrackKeyUp: SET FEATURES 42h with the level, then a quiet
// passport refresh (the track stays where the user put it).
void AAMTrackRelease(PassportContext& pc, AamStrip& s, bool mouse);
// "MIN": level 80h.
void AAMMinBtnClick(PassportContext& pc, AamStrip& s, AamView& view);
// "OFF": SET FEATURES C2h.
void AAMOffBtnClick(PassportContext& pc, AamStrip& s, AamView& view);

}  // namespace kvl
