#include "scan/scan_options.h"

#include "scan/class_bounds.h"
#include "scan/worker_coordination.h"

namespace kvl {

DirectionLook SelectScanDirection(ScanSession& s, int d) {
    const ScanDirection dir = d >= 0 && d <= 3 ? static_cast<ScanDirection>(d) : ScanDirection::Forward;
    s.display.readout.mapScrambled = true;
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
    ApplyDirectionFactor(s.bounds, dir == ScanDirection::Random || dir == ScanDirection::Butterfly);
    ApplyClassThresholds(s.bounds, s.ata.time.TscTimerMode, s.facts.UdmaMode);
    s.PublishLimits();
    return look;
}

DirectionLook DirectionPictureClick(ScanSession& s, ScanDirection d) {
    static const char* const kLines[] = {"Direction changed to FORVARD scan", "Direction changed to REVERSE scan",
                                          "Direction changed to RANDOM scan", "Direction changed to BUTTERFLY scan"};
    const auto current = static_cast<ScanDirection>(s.controls.direction.load());
    if (s.coord.flags.ScanActive && current != d) {
        s.ata.log->AddLogLine(kLines[static_cast<int>(d)], false, kLogStep);
        if (d == ScanDirection::Random) {
            s.controls.randomEndTimeMs = ScanClockMs(s.ata) + int64_t{s.options.RandomMinutes} * 60000;
        }
    }
    return SelectScanDirection(s, static_cast<int>(d));
}

std::string DirectionPictureName(ScanDirection d, bool on) {
    static const char* const kNames[] = {"FWD", "REV", "RND", "BTF"};
    return std::string(kNames[static_cast<int>(d)]) + (on ? "_ON" : "_OFF");
}

DirectionPicture DrawDirectionPicture(ScanDirection d, bool on) {
    DirectionPicture px{};
    const uint32_t back = on ? 0xFFFFFFE0 : 0xFFD4D0C8;
    const uint32_t ink = on ? 0xFF0000C0 : 0xFF808080;
    px.fill(back);
    auto dot = [&](int x, int y) {
        if (x >= 0 && x < kPictureSize && y >= 0 && y < kPictureSize) px[static_cast<size_t>(y * kPictureSize + x)] = ink;
    };
    // An arrow along row y from x0 to x1 with its head at x1.
    auto arrow = [&](int x0, int x1, int y) {
        const int step = x1 > x0 ? 1 : -1;
        for (int x = x0; x != x1 + step; x += step) {
            dot(x, y);
            dot(x, y + 1);
        }
        for (int k = 1; k <= 5; ++k) {
            dot(x1 - step * k, y - k);
            dot(x1 - step * k, y + 1 + k);
        }
    };
    switch (d) {
        case ScanDirection::Forward: arrow(4, 27, 15); break;
        case ScanDirection::Reverse: arrow(27, 4, 15); break;
        case ScanDirection::Random: {
            static const int kDots[][2] = {{5, 6}, {20, 4}, {12, 12}, {26, 14}, {7, 22}, {17, 25}, {25, 27}, {10, 17}};
            for (const auto& p : kDots) {
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 3; ++x) dot(p[0] + x, p[1] + y);
                }
            }
            break;
        }
        case ScanDirection::Butterfly:
            arrow(2, 13, 9);
            arrow(29, 18, 21);
            break;
    }
    // A frame around the picture.
    for (int i = 0; i < kPictureSize; ++i) {
        dot(i, 0);
        dot(i, kPictureSize - 1);
        dot(0, i);
        dot(kPictureSize - 1, i);
    }
    return px;
}

void ScanRWGrpClick(ScanSession& s, ScanOp op) {
    ScanOptions& o = s.options;
    if (op == ScanOp::Write && o.OnlyNonDestructive) return;  // the item is disabled
    o.op = op;
    if (op != ScanOp::Verify) {
        o.Defectoscope = false;
        o.DefectoscopeEnabled = false;
    } else {
        o.DefectoscopeEnabled = true;
    }
    o.LongWriteEnabled = op == ScanOp::Write;
    if (op != ScanOp::Write) o.LongWrite = false;
    if (op == ScanOp::Write) {
        o.action = BadBlockAction::Ignore;
        o.RemapGroupEnabled = false;
    } else {
        o.RemapGroupEnabled = true;
    }
    s.controls.action = static_cast<uint8_t>(o.action);
}

void ScRemapGroupClick(ScanSession& s, BadBlockAction action) {
    ScanOptions& o = s.options;
    if (action == BadBlockAction::Erase && o.OnlyNonDestructive) return;
    o.action = action;
    switch (action) {
        case BadBlockAction::Ignore: o.TimeoutMs = 10000; break;
        case BadBlockAction::Remap: o.TimeoutMs = 1000; break;
        case BadBlockAction::Erase: o.TimeoutMs = 200; break;
        case BadBlockAction::Restore:
            o.TimeoutMs = 250;
            s.ata.ch.Lba48 = false;
            break;
    }
    s.controls.action = static_cast<uint8_t>(action);
    s.controls.timeoutMs = o.TimeoutMs;
}

void ScDftChkClick(ScanSession& s, bool checked) {
    ScanOptions& o = s.options;
    o.Defectoscope = checked;
    if (checked) {
        o.action = BadBlockAction::Ignore;
        o.RemapGroupEnabled = false;
        o.TimeoutMs = 250;
    } else {
        o.RemapGroupEnabled = true;
        o.TimeoutMs = 10000;
    }
    s.controls.action = static_cast<uint8_t>(o.action);
    s.controls.timeoutMs = o.TimeoutMs;
}

void EnLwChkClick(ScanSession& s, bool checked) { s.options.LongWrite = checked; }

void EndScanVarBoxChange(ScanSession& s, EndAction action) {
    s.options.endAction = action;
    s.controls.endAction = static_cast<uint8_t>(action);
}

void MaxLbaButtonClick(ScanSession& s) { s.options.EndLbaText = std::to_string(s.facts.MaxLba); }

void Button3Click(ScanSession& s) { s.options.StartLbaText = "0"; }

void RndScTimeEditClick(ScanSession& s, int minutes) {
    s.options.RandomMinutes = minutes;
    s.controls.randomEndTimeMs = ScanClockMs(s.ata) + int64_t{minutes} * 60000;
}

void ScanTimeEditChange(ScanSession& s, uint32_t ms) {
    s.options.TimeoutMs = ms;
    s.controls.timeoutMs = ms;
}

void ErLogBoxesClick(ScanSession& s, const ScanLogBoxes& boxes) {
    s.options.logBoxes = boxes;
    s.controls.SetLogBoxes(boxes);
}

void EnaBrkInCyclChkClick(ScanSession& s, bool checked) {
    s.options.BreakInnerLoops = checked;
    s.controls.breakInnerLoops = checked;
}

}  // namespace kvl
