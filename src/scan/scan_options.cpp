/*
 * Handlers for the Tests page's scan options. Each writes the option into s.options and mirrors
 * what a running worker reads into s.controls. Some handlers call others as a click would, so
 * defectoscope, long write, the bad-block action and their time-outs stay consistent with the
 * chosen operation. A direction change also recomputes the class bounds and publishes them.
 */
#include "scan/scan_options.h"

#include "scan/class_bounds.h"
#include "channel/channel_owner.h"

namespace kvl {

DirectionLook SelectScanDirection(ScanSession& s, int d) {
    const ScanDirection dir = d >= 0 && d <= 3 ? static_cast<ScanDirection>(d) : ScanDirection::Forward;
    s.display.readout.MapScrambled = true;
    // ScanState belongs to the worker while it runs, so only an idle session gets the direction
    // there; a running worker reads controls.direction instead.
    if (!s.WorkerRunning()) {
        s.state.Direction = dir;
        s.state.MapScrambled = true;
    }
    s.controls.direction = static_cast<uint8_t>(dir);
    DirectionLook look;
    look.direction = dir;
    look.trackBarVisible = dir == ScanDirection::Random;
    if (dir == ScanDirection::Butterfly) {
        look.lbaOut1Fill = 0xFFFFFF;
        look.lbaOut1Text = 0x008080;
        look.lbaOut1Zero = false;
    }
    // Random and butterfly get their own factor; the thresholds are then reapplied and published
    // so a running worker classifies by them from its next block.
    ApplyDirectionFactor(s.bounds, dir == ScanDirection::Random || dir == ScanDirection::Butterfly);
    ApplyClassThresholds(s.bounds, s.ata.time.TscTimerMode, s.facts.UdmaMode);
    s.PublishLimits();
    return look;
}

DirectionLook DirectionPictureClick(ScanSession& s, ScanDirection d) {
    static const char* const kLines[] = {"Direction changed to FORVARD scan", "Direction changed to REVERSE scan",
                                          "Direction changed to RANDOM scan", "Direction changed to BUTTERFLY scan"};
    const auto current = static_cast<ScanDirection>(s.controls.direction.load());
    // The change is logged only during an active scan and only when the direction really differs.
    if (s.coord.flags.ScanActive && current != d) {
        s.ata.log->AddLogLine(kLines[static_cast<int>(d)], false, kLogStep);
        if (d == ScanDirection::Random) {
            // Picking random mid-scan restarts its time limit: with RandomMinutes 5, the end lies
            // 300000 ms after now on the drive clock.
            s.controls.randomEndTimeMs = ScanClockMs(s.ata) + int64_t{s.options.RandomMinutes} * 60000;
        }
    }
    return SelectScanDirection(s, static_cast<int>(d));
}

std::string DirectionPictureName(ScanDirection d, bool on) {
    static const char* const kNames[] = {"FWD", "REV", "RND", "BTF"};
    return std::string(kNames[static_cast<int>(d)]) + (on ? "_ON" : "_OFF");
}

void ScanRWGrpClick(ScanSession& s, ScanOp op) {
    ScanOptions& o = s.options;
    // Write is refused while only non-destructive operations are allowed.
    if (op == ScanOp::Write && o.OnlyNonDestructive) return;  // the item is disabled
    o.Op = op;
    // A box or group this handler changes runs its own handler, as a click would: the probe's
    // and the action's time-outs go with them.
    if (op != ScanOp::Verify) {
        // The defectoscope works only with Verify; switching it off through its handler also
        // restores the 10000 ms time-out.
        if (o.Defectoscope) ScDftChkClick(s, false);
        o.DefectoscopeEnabled = false;
    } else {
        o.DefectoscopeEnabled = true;
    }
    o.LongWriteEnabled = op == ScanOp::Write;
    if (op != ScanOp::Write && o.LongWrite) EnLwChkClick(s, false);
    if (op == ScanOp::Write) {
        // Write forces the Ignore action through its handler, so the time-out becomes 10000 ms.
        if (o.Action != BadBlockAction::Ignore) ScRemapGroupClick(s, BadBlockAction::Ignore);
        o.RemapGroupEnabled = false;
    } else {
        o.RemapGroupEnabled = true;
    }
    // Mirrors the action as the nested handlers may have left it.
    s.controls.action = static_cast<uint8_t>(o.Action);
}

void ScRemapGroupClick(ScanSession& s, BadBlockAction action) {
    ScanOptions& o = s.options;
    // Erase is refused while only non-destructive operations are allowed.
    if (action == BadBlockAction::Erase && o.OnlyNonDestructive) return;
    o.Action = action;
    switch (action) {
        case BadBlockAction::Ignore: o.TimeoutMs = 10000; break;
        case BadBlockAction::Remap: o.TimeoutMs = 1000; break;
        case BadBlockAction::Erase: o.TimeoutMs = 200; break;
        case BadBlockAction::Restore:
            o.TimeoutMs = 250;
            // Restore also switches 48-bit addressing off on the channel itself.
            s.ata.ch.Lba48 = false;
            break;
    }
    s.controls.action = static_cast<uint8_t>(action);
    s.controls.timeoutMs = o.TimeoutMs;
}

void ScDftChkClick(ScanSession& s, bool checked) {
    ScanOptions& o = s.options;
    o.Defectoscope = checked;
    // Checking forces Ignore with a 250 ms time-out; unchecking restores 10000 ms but leaves the
    // action at Ignore.
    if (checked) {
        o.Action = BadBlockAction::Ignore;
        o.RemapGroupEnabled = false;
        o.TimeoutMs = 250;
    } else {
        o.RemapGroupEnabled = true;
        o.TimeoutMs = 10000;
    }
    s.controls.action = static_cast<uint8_t>(o.Action);
    s.controls.timeoutMs = o.TimeoutMs;
}

void EnLwChkClick(ScanSession& s, bool checked) { s.options.LongWrite = checked; }

void AutoRepQnChkClick(ScanSession& s, bool checked) { s.options.AutoRepeatJumps = checked; }

void EndScanVarBoxChange(ScanSession& s, EndAction action) {
    s.options.AtEnd = action;
    s.controls.endAction = static_cast<uint8_t>(action);
}

// Takes MAX from the facts of the last passport read.
void MaxLbaButtonClick(ScanSession& s) { s.options.EndLbaText = std::to_string(s.facts.MaxLba); }

void Button3Click(ScanSession& s) {
    // Moved in whole: GCC 12 warns falsely (-Wrestrict) when a literal is assigned here.
    s.options.StartLbaText = std::string("0");
}

void RndScTimeEditClick(ScanSession& s, int minutes) {
    s.options.RandomMinutes = minutes;
    s.controls.randomEndTimeMs = ScanClockMs(s.ata) + int64_t{minutes} * 60000;
}

void ScanTimeEditChange(ScanSession& s, uint32_t ms) {
    s.options.TimeoutMs = ms;
    s.controls.timeoutMs = ms;
}

void ErLogBoxesClick(ScanSession& s, const ScanLogBoxes& boxes) {
    s.options.LogBoxes = boxes;
    s.controls.SetLogBoxes(boxes);
}

// Stored in the options and mirrored to the controls, so a running worker sees it too.
void EnaBrkInCyclChkClick(ScanSession& s, bool checked) {
    s.options.BreakInnerLoops = checked;
    s.controls.breakInnerLoops = checked;
}

}  // namespace kvl
