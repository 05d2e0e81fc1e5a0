/*
 * Runs the acoustic management strip. A track change only updates AamStrip and the LED. A release,
 * MIN or OFF first takes the channel through a Bracket and waits for the drive to be ready. It
 * then sends one SET FEATURES and re-reads the passport. A release sends whatever level the last
 * change or button left in AamStrip.
 */
#include "seek/aam.h"

#include "ata/task_file.h"
#include "channel/channel_owner.h"

namespace kvl {

namespace {

// The workers parked around each command, one drive command at a time.
struct Bracket {
    ChannelOwner alone;
    DriveCommand command;
    // With no channel in the passport context, the local ChannelOwner is given to DriveCommand
    // instead.
    explicit Bracket(PassportContext& pc) : command(pc.channel ? *pc.channel : alone) {}
    // Each handler returns without touching the drive when this is false.
    explicit operator bool() const { return static_cast<bool>(command); }
};

void SetFeatures(AtaContext& a, uint8_t subcommand, uint8_t count) {
    NonDataCommand(a, AtaCommand::SetFeatures(subcommand, count, 0xA0));
}

// The view may run its change handler from MoveTrack, so the level is set after it and this
// position wins.
void MoveTrack(AamStrip& s, AamView& view, int position) {
    view.MoveTrack(position);
    s.AamLevel = position;
    view.ShowLed(std::to_string(position));
}

}  // namespace

void AAMTrackChange(AamStrip& s, AamView& view, int position) {
    view.ProcessEvents();
    s.AamLevel = position;
    view.ShowLed(std::to_string(position));
}

void AAMTrackRelease(PassportContext& pc, AamStrip& s, bool mouse) {
    AtaContext& a = pc.ata;
    Bracket b(pc);
    if (!b) return;
    a.log->AddLogLine("Adjusting AAM, set value=" + std::to_string(s.AamLevel), false, kLogPlain);
    // A drive still busy (-1) gets neither the command nor the passport re-read.
    if (WaitNotBusy(a) == -1) return;
    SetFeatures(a, kAamEnable, static_cast<uint8_t>(s.AamLevel));
    const bool ready = WaitNotBusy(a) != -1;
    // The refresh is quiet for a mouse release, or for a key release once the drive is ready
    // again; the flag is cleared right after the read.
    pc.st.QuietPassportRefresh = mouse || ready;
    GetPassport(pc, false, true);
    pc.st.QuietPassportRefresh = false;
}

void AAMMinBtnClick(PassportContext& pc, AamStrip& s, AamView& view) {
    AtaContext& a = pc.ata;
    Bracket b(pc);
    if (!b) return;
    a.log->AddLogLine("AAM minimum set (val=128)", false, kLogStep);
    MoveTrack(s, view, kAamTrackMin);
    if (WaitNotBusy(a) != -1) SetFeatures(a, kAamEnable, kAamMinimum);
    WaitNotBusy(a);
    GetPassport(pc, false, true);
}

void AAMOffBtnClick(PassportContext& pc, AamStrip& s, AamView& view) {
    AtaContext& a = pc.ata;
    Bracket b(pc);
    if (!b) return;
    MoveTrack(s, view, kAamTrackMin);
    if (WaitNotBusy(a) != -1) {
        a.log->AddLogLine("AAM OFF command", false, kLogStep);
        SetFeatures(a, kAamDisable, static_cast<uint8_t>(s.AamLevel));
        if (ReadErrorIfAny(a) == 0) view.ShowLed("OFF");
    }
    WaitNotBusy(a);
    GetPassport(pc, false, true);
}

}  // namespace kvl
