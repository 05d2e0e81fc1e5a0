/*
 * Runs the surface scan from the window. A fresh start checks the drive and clamps the LBA range,
 * validates the block size, asks for write and repair confirmation, sets the class bounds and
 * 28/48-bit mode, and saves the confirmed range. StartPass then resets the per-pass state and
 * starts the worker. The caller must call PumpScan repeatedly: it drains the worker's outbox and,
 * when the worker ends, either starts the next loop pass from the saved range or returns the
 * buttons to idle. Break, Pause, counter clearing and seek termination act on the shared flags and
 * controls, and the jump keys queue requests for the worker.
 */
#include "scan/scan_control.h"

#include <cstdio>
#include <numeric>

#include "ata/channel_selection.h"
#include "ata/task_file.h"
#include "base/lba_math.h"
#include "base/parse_sector_count.h"
#include "scan/scan_worker.h"
#include "channel/channel_owner.h"
#include "service/drive_control.h"

namespace kvl {

namespace {

constexpr int64_t kLba28Limit = 0x10000000;  // the first address 28 bits cannot carry

void Show(ScanSession& s, ScanView& view) { view.ShowDisplay(s.display); }

// An empty line logs nothing but still re-enables the real-time check button and repaints. Callers
// write `return Refuse(...), false`.
void Refuse(ScanSession& s, ScanView& view, const std::string& line, bool replace) {
    if (!line.empty()) s.ata.log->AddLogLine(line, replace, kLogError);
    s.display.buttons.rtChkEnabled = true;
    Show(s, view);
}

// A write run: a write scan (also long writing), or a bad-block action that writes.
bool WritesToDrive(const ScanOptions& o) {
    return o.Op == ScanOp::Write || o.Action == BadBlockAction::Remap || o.Action == BadBlockAction::Erase;
}

void CopyOptionsToControls(ScanSession& s) {
    const ScanOptions& o = s.options;
    s.controls.timeoutMs = o.TimeoutMs;
    s.controls.SetLogBoxes(o.LogBoxes);
    s.controls.action = static_cast<uint8_t>(o.Action);
    s.controls.endAction = static_cast<uint8_t>(o.AtEnd);
    s.controls.breakInnerLoops = o.BreakInnerLoops;
}

// From the map reset to the worker: shared by the fresh start and the loop pass.
bool StartPass(ScanSession& s, ScanHost& host, ScanView& view) {
    ScanState& st = s.state;
    ScanOptions& o = s.options;
    AtaContext& a = s.ata;

    s.map.Clear();
    st.DefectoscopeOn = o.Defectoscope;

    // The block size is checked before the controls go into their running state.
    const std::optional<uint16_t> block = ParseBlockSize(o.BlockSizeText, a.ch.Lba48);
    // A bad size clears ScanActive, so PumpScan stops reporting work and a loop test ends here.
    if (!block) {
        s.coord.flags.ScanActive = false;
        Refuse(s, view, "Wrong block size \"" + o.BlockSizeText + "\", scan terminated", false);
        return false;
    }
    s.display.buttons.running = true;
    s.display.buttons.setupEnabled = false;
    s.display.buttons.gridEnabled = false;
    st.TimeoutMs = o.TimeoutMs;
    s.controls.timeoutMs = o.TimeoutMs;

    st.BlockSize = *block;
    // ParseBlockSize accepts "0". A zero block becomes 1 and is written back so the options show
    // it.
    if (st.BlockSize == 0) {
        st.BlockSize = 1;
        o.BlockSizeText = "1";
        host.OptionsChanged(o);
    }
    // BlockSizeSelected keeps the chosen size for the map frame and the meter, while BlockSize may
    // shrink to the range. A 100-sector range with block 256 scans one 100-sector block.
    st.BlockSizeSelected = st.BlockSize;
    s.display.readout.DftMeter = 0;
    s.display.readout.DftMeterMax = st.BlockSize;
    if (st.BlockSize > st.ScanRange) st.BlockSize = static_cast<uint16_t>(st.ScanRange);
    s.mapFrame = MapFrame{st.StartLba, st.EndLba, st.BlockSizeSelected};
    s.graph.StartPass(st.ScanRange, st.BlockSize);
    s.badBlocks.Clear();
    s.warnedBlocks.Clear();
    s.repairs.Clear();

    st.BflyLow = st.StartLba;
    // BflyHigh is the start of the last full block. For the range 0..1000 with 100-sector blocks,
    // high is 900 and the first mid is 450.
    st.BflyHigh = st.EndLba - st.BlockSize;
    st.BflyMid = std::midpoint(st.StartLba, st.BflyHigh);
    st.BflySide = false;

    st.Op = o.Op;
    st.LongWriteOn = o.Op == ScanOp::Write && o.LongWrite;
    st.EndedByRefusal = false;
    a.log->AddLogLine(StartLine(st.Op, st.LongWriteOn, st.Direction, o.Action, std::to_string(o.TimeoutMs), st.StartLba,
                                st.EndLba, o.AtEnd == EndAction::LoopTest, st.LoopPass),
                      false, kLogOk);
    s.startTimeText = host.TimeOfDay();

    // The big and small jump steps are 1/50 and 1/1000 of the range. A 1,000,000-sector range
    // gives 20000 and 1000.
    st.BigJumpStep = st.ScanRange / 50;
    st.SmallJumpStep = st.ScanRange / 1000;
    // A reverse scan begins at the last full block, not at EndLba.
    st.CurLba = st.Direction == ScanDirection::Reverse ? st.EndLba - st.BlockSize : st.StartLba;

    st.SpeedSampleStart = a.clock->ReadTsc();
    ResetScanCounters(st.Counters);
    s.display.readout.Counters = st.Counters;
    st.ProgressCount = 0;
    st.SpeedCount = 0;
    st.EndState = ScanEndState::Running;
    st.JumpedForward = st.JumpedBack = false;
    s.display.readout.ScanPercentLed = " 0";
    s.display.readout.MapScrambled = st.MapScrambled;

    CopyOptionsToControls(s);
    s.controls.direction = static_cast<uint8_t>(st.Direction);
    s.controls.randomEndTimeMs = st.RandomEndTimeMs;
    s.controls.TakeJumps();
    s.controls.resumedAtTsc = 0;
    s.PublishLimits();

    // The window timer is started here only when TscTimerMode is off.
    if (!a.time.TscTimerMode) s.Timer().Start();
    s.coord.flags.ScanActive = true;
    // Cleared before the worker starts, so a restart flag left by the previous pass cannot trigger
    // another restart.
    s.passEndedByLoop = false;
    s.StartWorker();
    Show(s, view);
    return true;
}

std::string PortHex(uint16_t port) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", port);
    return buf;
}

}  // namespace

// Trims bytes up to 0x20 at both ends and allows at most five digits, so the value cannot
// overflow. Signs and any other non-digit fail. Examples: " 256 " passes without 48-bit
// addressing, "257" passes only with it, and "70000" fails the 65535 limit.
std::optional<uint16_t> ParseBlockSize(const std::string& text, bool lba48) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    if (b == e || e - b > 5) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (v > 65535 || (!lba48 && v > 256)) return std::nullopt;
    return static_cast<uint16_t>(v);
}

std::string WriteRangeLine(int64_t startLba, int64_t endLba) {
    // endLba is exclusive, so the last sector named is endLba - 1.
    return "Sectors " + std::to_string(startLba) + ".." + std::to_string(endLba - 1) + " will be overwritten.";
}

std::string RepairWarning(BadBlockAction action) {
    return action == BadBlockAction::Erase ? "Bad blocks will be erased!" : "Bad sectors will be remapped!";
}

std::string RepairRangeLine(BadBlockAction action, int64_t startLba, int64_t endLba) {
    const std::string range = "LBA " + std::to_string(startLba) + ".." + std::to_string(endLba - 1);
    if (action == BadBlockAction::Erase) {
        return "Every block of " + range + " that cannot be read is overwritten with zeros; its data is lost.";
    }
    return "Every sector of " + range + " that cannot be read is written again so that the drive remaps it; "
           "its data is lost.";
}

// Unlike the warning lines, this prints endLba as given. A long write leaves out the method part,
// and the pass number appears only in a loop test.
std::string StartLine(ScanOp op, bool longWrite, ScanDirection dir, BadBlockAction action, const std::string& timeoutText,
                      int64_t startLba, int64_t endLba, bool loopTest, uint32_t loopPass) {
    const char* dirPart = ", unknown method";
    switch (dir) {
        case ScanDirection::Forward: dirPart = ", sequential access"; break;
        case ScanDirection::Reverse: dirPart = ", reverse access"; break;
        case ScanDirection::Random: dirPart = ", random access"; break;
        case ScanDirection::Butterfly: dirPart = ", butterfly"; break;
    }
    std::string method;
    switch (action) {
        case BadBlockAction::Ignore: method = ", timeout " + timeoutText + "ms"; break;
        case BadBlockAction::Remap: method = " w. REMAP, tio " + timeoutText + "ms"; break;
        case BadBlockAction::Erase: method = " w. ERASE block, tio " + timeoutText + "ms"; break;
        case BadBlockAction::Restore: method = " w. RESTORE data, tio " + timeoutText + "ms"; break;
    }
    const std::string pass = loopTest ? ". Try " + std::to_string(loopPass) : std::string();
    const std::string range = std::to_string(startLba) + ".." + std::to_string(endLba);
    switch (op) {
        case ScanOp::Verify: return "Starting surface scan, LBA=" + range + dirPart + method + pass;
        case ScanOp::Read: return "Starting PIO-Reading, LBA=" + range + dirPart + method + pass;
        case ScanOp::Write:
            if (longWrite) return "Starting Long-Writing, LBA=" + range + dirPart + pass;
            return "Starting ERASING, LBA=" + range + dirPart + method + pass;
    }
    return {};
}

namespace {
// The ended worker's events without starting anything: its bell, the adaptor, its end.
void ReapEndedWorker(ScanSession& s, ScanView& view) {
    // Ignores LoopPassDue and clears passEndedByLoop, so a fresh start supersedes a pending loop
    // pass.
    bool changed = false;
    for (ScanEvent e : s.outbox.Drain(view, s.map, s.display, changed)) {
        if (e == ScanEvent::Bell) view.Bell();
        if (e == ScanEvent::AdaptorOff) s.adaptor.on = false;
        if (e == ScanEvent::WorkerEnded) {
            s.WorkerEndHandled();
            view.WorkerEnded();
        }
    }
    s.passEndedByLoop = false;
}

// The next loop pass: the range the user confirmed at the fresh start, a fresh time limit.
bool StartLoopPass(ScanSession& s, ScanHost& host, ScanView& view) {
    ScanState& st = s.state;
    st.StartLba = s.confirmedStart;
    st.EndLba = s.confirmedEnd;
    st.ScanRange = s.confirmedRange;
    // Each pass gets a new random-scan deadline RandomMinutes from now. With 10 minutes that is
    // now + 600000 ms.
    st.RandomEndTimeMs = ScanClockMs(s.ata) + int64_t{s.options.RandomMinutes} * 60000;
    st.NowTimeMs = ScanClockMs(s.ata);
    return StartPass(s, host, view);
}
}  // namespace

bool ScanBtnClick(ScanSession& s, ScanHost& host, ScanView& view) {
    ScanState& st = s.state;
    ScanOptions& o = s.options;
    AtaContext& a = s.ata;
    WorkerFlags& f = s.coord.flags;

    // While a loop pass is due, a click starts it directly, without the checks and confirmations
    // of a fresh start.
    if (o.AtEnd == EndAction::LoopTest && f.ScanActive && s.passEndedByLoop) return StartLoopPass(s, host, view);

    // A worker still ending after Break All finishes before anything else touches the drive,
    // and what it left in the outbox is handled now (a pending loop pass is superseded).
    if (s.WorkerRunning()) {
        s.StopWorker();
        s.WaitForWorker();
    }
    if (s.WorkerOutstanding()) ReapEndedWorker(s, view);
    host.EndSeekTest();
    st.LoopPass = 1;
    st.MapScrambled = false;
    s.display.buttons.paused = false;
    s.display.buttons.blinking = false;
    f.ScanPaused = false;
    ClearBreakRequest(a);
    s.display.buttons.breakLed = a.brk.BreakLedColor;
    s.display.buttons.rtChkEnabled = false;
    st.ProgressEvery = 1;
    st.SpeedSampleBlocks = 250;
    st.JumpedForward = st.JumpedBack = false;

    // A drive that is not ready ends the start with no log line.
    if (!WaitReady(a)) return Refuse(s, view, "", false), false;

    const std::optional<int64_t> start = ParseSectorCount(o.StartLbaText, s.facts.MaxLba);
    const std::optional<int64_t> end = ParseSectorCount(o.EndLbaText, s.facts.MaxLba);
    // A range no drive can have (beyond 2^48 sectors) is refused before anything is sent; within
    // it no sum of the scan's LBAs can overflow.
    if (!start || !end || !IsDriveSectorCount(*start) || !IsDriveSectorCount(*end)) {
        return Refuse(s, view, "Wrong LBA value, scan terminated", false), false;
    }
    st.StartLba = *start;
    st.EndLba = *end;
    st.Direction = static_cast<ScanDirection>(s.controls.direction.load());
    // Any order but forward puts the map's cells out of LBA order.
    if (st.Direction != ScanDirection::Forward) st.MapScrambled = true;
    st.RandomEndTimeMs = ScanClockMs(a) + int64_t{o.RandomMinutes} * 60000;
    st.NowTimeMs = ScanClockMs(a);
    s.map.Clear();

    // The facts are refreshed only now. The earlier parse used the old MaxLba, so the end text is
    // parsed again below.
    if (!host.GetPassport(s.facts, o)) return Refuse(s, view, "", false), false;
    if (!RegistersRespond(a)) {
        return Refuse(s, view, "Port " + PortHex(a.ch.BasePort) + "h error, scan failed", true), false;
    }
    // A start at or past the drive's end becomes its last sector. With MaxLba 1000 and start 5000,
    // start becomes 999.
    if (st.StartLba >= s.facts.MaxLba) {
        st.StartLba = s.facts.MaxLba - 1;
        o.StartLbaText = std::to_string(st.StartLba);
    }
    // The end likewise: sectors past the drive do not exist, and a write warning names only those
    // that will be written.
    if (s.facts.MaxLba > 0 && st.EndLba > s.facts.MaxLba) {
        st.EndLba = s.facts.MaxLba;
        o.EndLbaText = std::to_string(st.EndLba);
    }
    // An empty or inverted range becomes one sector: start 999 and end 500 give end 1000.
    if (st.StartLba >= st.EndLba) {
        st.EndLba = st.StartLba + 1;
        o.EndLbaText = std::to_string(st.EndLba);
    }
    host.OptionsChanged(o);
    s.display.readout.LbaOut = st.StartLba;
    s.display.readout.LbaOut1 = std::to_string(st.StartLba);

    // Reparsed from the text that was just written back, so the value used is the one the options
    // show.
    const std::optional<int64_t> endAgain = ParseSectorCount(o.EndLbaText, s.facts.MaxLba);
    if (!endAgain) return Refuse(s, view, "Wrong LBA value, scan terminated", false), false;
    st.EndLba = *endAgain;
    if (st.EndLba == 0) return Refuse(s, view, "End LBA=0, Scan terminated", true), false;
    if (!s.facts.LbaSupported) return Refuse(s, view, "This drive not support LBA, scan terminated", true), false;

    // Checks of this program's own: what 28-bit addressing cannot carry is refused up front.
    const bool lba48Off = (o.Op == ScanOp::Write && o.LongWrite) || o.Action == BadBlockAction::Restore;
    const bool lba48 = a.ch.Lba48 && !lba48Off;
    if (!ParseBlockSize(o.BlockSizeText, lba48)) {
        return Refuse(s, view, "Wrong block size \"" + o.BlockSizeText + "\", scan terminated", false), false;
    }
    if (WritesToDrive(o) && !a.writeRefusal.empty()) return Refuse(s, view, a.writeRefusal, false), false;
    // EndLba is exclusive. An end of exactly 0x10000000 ends at 0x0FFFFFFF and passes; one more is
    // refused.
    if (!lba48 && WritesToDrive(o) && st.EndLba > kLba28Limit) {
        return Refuse(s, view,
                      "LBA " + std::to_string(st.EndLba - 1) + " needs 48-bit addressing, write scan terminated", false),
               false;
    }

    st.Op = o.Op;
    // Declining the write warning also turns a loop test into end-of-test, so the run does not
    // come back.
    if (st.Op == ScanOp::Write && !host.ConfirmWrite(kWriteWarning, WriteRangeLine(st.StartLba, st.EndLba))) {
        o.AtEnd = EndAction::EndOfTest;
        host.OptionsChanged(o);
        return Refuse(s, view, "", false), false;
    }
    const bool repairs = o.Action == BadBlockAction::Remap || o.Action == BadBlockAction::Erase;
    // A write scan was already confirmed above, so the repair prompt is asked only for read or
    // verify runs with remap or erase.
    if (st.Op != ScanOp::Write && repairs &&
        !host.ConfirmRepair(RepairWarning(o.Action), RepairRangeLine(o.Action, st.StartLba, st.EndLba))) {
        return Refuse(s, view, "", false), false;
    }
    Recalibrate(a);
    s.display.readout.SpeedLed = " sensing";
    s.display.readout.SpeedLedRgb = kSensingRgb;
    s.display.readout.SpeedValid = false;
    st.SpeedValid = false;
    st.ScanRange = st.EndLba - st.StartLba;
    st.SpeedSampleBlocks = SpeedSampleBlocksFor(st.ScanRange);

    // M is taken from the refreshed facts, and the bounds are rebuilt from it along with the K
    // already in s.bounds.
    s.bounds.DriveTimingFactor =
        ScanStartTimingFactor(s.facts.UdmaMode, s.facts.HpaSupported, s.facts.NativeMaxLba, s.facts.VendorCode,
                              st.Op == ScanOp::Verify, o.TimingsByDrive);
    ApplyClassThresholds(s.bounds, a.time.TscTimerMode, s.facts.UdmaMode);

    // 48-bit mode is switched off only when the channel had it on, and lba48Forced records that.
    if (lba48Off && a.ch.Lba48) {
        SwitchLba48(a, false);
        s.lba48Forced = true;
        host.Lba48SwitchedOff();
    }
    // Saved for loop passes, which reuse this range without asking again.
    s.confirmedStart = st.StartLba;
    s.confirmedEnd = st.EndLba;
    s.confirmedRange = st.ScanRange;
    s.graph.StartLabels(st.StartLba, st.ScanRange);
    // Reset only on a fresh start, not in StartPass, so SectorsDone adds up over loop passes.
    st.SectorsDone = 0;
    return StartPass(s, host, view);
}

void ScanStartBtnClick(ScanSession& s, ScanHost& host, ScanView& view) {
    if (s.display.buttons.running) {
        BreakBtnClick(s, host, view);
    } else {
        ScanBtnClick(s, host, view);
    }
}

void ScanClrListBtnClick(ScanSession& s, ScanView& view) {
    // A running worker owns its counters: it resets them at its next block.
    if (s.WorkerRunning()) {
        s.controls.resetCounters = true;
    } else {
        ResetScanCounters(s.state.Counters);
    }
    // The shown counters read zero at once, even when the worker resets its own later.
    s.display.readout.Counters = ScanCounters{};
    Show(s, view);
}

void TerminateScanForSeek(ScanSession& s, ScanView& view) {
    WorkerFlags& f = s.coord.flags;
    // Nothing to end when neither the worker nor its thread is alive.
    if (!s.WorkerRunning() && !f.ScanThreadAlive) return;
    s.StopWorkerQuietly();
    s.Timer().Stop();
    f.ScanPaused = false;
    f.ScanWaitArmed = false;
    ScanButtons& b = s.display.buttons;
    b.running = false;
    b.setupEnabled = true;
    b.paused = false;
    b.blinking = false;
    s.ata.log->AddLogLine("Scan was terminated by Seek!", false, kLogError);
    // The worker is waited for after the buttons and log are updated. ScanActive is cleared only
    // after its end is handled.
    s.WaitForWorker();
    s.WorkerEndHandled();
    f.ScanActive = false;
    Show(s, view);
}

void BreakBtnClick(ScanSession& s, ScanHost& host, ScanView& view) {
    AtaContext& a = s.ata;
    WorkerFlags& f = s.coord.flags;
    // A second break while one is pending does nothing.
    if (BreakRequested(a)) return;
    f.ScanActive = false;
    f.SeekActive = false;
    s.display.buttons.blinking = false;
    // The line comes first: the released worker then writes its results after it.
    a.log->AddLogLine("Command interrupted by user!", false, kLogError);
    a.brk.BreakRequested = true;
    if (s.WorkerRunning() || f.ScanThreadAlive) {
        s.StopWorker();
        s.display.buttons.running = false;
        s.display.buttons.setupEnabled = true;
        f.ScanWaitArmed = false;
        s.Timer().Stop();
    }
    host.BreakOthers();
    s.display.buttons.paused = false;
    f.ScanPaused = false;
    s.display.buttons.gridEnabled = true;
    a.brk.BreakLedColor = 0x008000;  // green, as the window paints it
    s.display.buttons.breakLed = 0x008000;
    s.display.buttons.rtChkEnabled = true;
    Show(s, view);
}

void PauseBtnClick(ScanSession& s, ScanView& view) {
    AtaContext& a = s.ata;
    WorkerFlags& f = s.coord.flags;
    // Pause is ignored during a break or when no scan is active.
    if (BreakRequested(a) || !f.ScanActive) return;
    ScanButtons& b = s.display.buttons;
    if (!b.paused) {
        b.paused = true;
        s.coord.PauseScan();
        f.ScanWaitArmed = false;
        b.blinking = !s.options.DontBlink;
        a.log->AddLogLine("Surface scan paused", false, kLogStep);
        // Every fifth pause logs an extra error line and restarts the count.
        if (++a.brk.PauseCount >= 5) {
            a.log->AddLogLine("[Offtop] Затрахал своими паузами!", false, kLogError);
            a.brk.PauseCount = 0;
        }
        if (b.running) b.gridEnabled = true;
    } else {
        // The resume time is stored in the controls for the worker.
        s.controls.resumedAtTsc = a.clock->ReadTsc();
        b.paused = false;
        f.ScanWaitArmed = true;
        s.coord.ContinueScan();
        b.blinking = false;
        a.log->AddLogLine("Surface scan resumption", false, kLogStep);
        if (b.running) b.gridEnabled = false;
    }
    Show(s, view);
}

namespace {

void RestartLoopPass(ScanSession& s, ScanHost& host, ScanView& view) {
    AtaContext& a = s.ata;
    // The ended worker is joined before its state is reused for the next pass.
    s.WaitForWorker();
    s.state.StartLba = s.confirmedStart;
    s.state.EndLba = s.confirmedEnd;
    s.display.readout.LbaOut = s.state.StartLba;
    s.display.readout.LbaOut1 = std::to_string(s.state.StartLba);
    s.display.buttons.running = false;
    s.display.buttons.setupEnabled = true;
    s.Timer().Stop();
    if (s.options.ResetBetweenLoopPasses) SoftReset(a);
    s.display.buttons.paused = false;
    s.display.buttons.blinking = false;
    s.coord.flags.ScanPaused = false;
    // The 200 ms wait gives a Break All between passes its chance, and the check below then ends
    // the loop.
    a.clock->SleepMs(200);
    // Break All between two passes ends the loop.
    if (BreakRequested(a) || !s.coord.flags.ScanActive) {
        s.coord.flags.ScanActive = false;
        Show(s, view);
        return;
    }
    s.state.LoopPass += 1;
    StartLoopPass(s, host, view);
}

}  // namespace

bool PumpScan(ScanSession& s, ScanHost& host, ScanView& view) {
    bool changed = false;
    // Drain may update the map and display. One repaint covers all of its changes.
    const std::vector<ScanEvent> events = s.outbox.Drain(view, s.map, s.display, changed);
    if (changed) Show(s, view);
    for (ScanEvent e : events) {
        switch (e) {
            case ScanEvent::Bell: view.Bell(); break;
            case ScanEvent::AdaptorOff: s.adaptor.on = false; break;
            case ScanEvent::LoopPassDue: s.passEndedByLoop = true; break;
            case ScanEvent::WorkerEnded:
                s.WorkerEndHandled();
                view.WorkerEnded();
                // A restart needs LoopPassDue before WorkerEnded, in this drain or an earlier one.
                if (s.passEndedByLoop) {
                    RestartLoopPass(s, host, view);
                } else {
                    s.WaitForWorker();
                    ScanButtons& b = s.display.buttons;
                    b.running = false;
                    b.setupEnabled = true;
                    b.rtChkEnabled = true;
                    b.gridEnabled = true;
                    b.blinking = false;
                    Show(s, view);
                }
                break;
        }
    }
    // True while work remains, so the caller keeps pumping. After a loop restart, ScanActive keeps
    // it true.
    return s.WorkerOutstanding() || s.coord.flags.ScanActive;
}

void JumpForKey(ScanSession& s, ScanView& view, uint8_t code) {
    if (!s.WorkerRunning()) return;
    // A paused scan is resumed first, because PauseBtnClick toggles.
    if (s.display.buttons.paused) PauseBtnClick(s, view);
    const bool swap = s.options.SwapUpDownKeys;
    JumpKind kind;
    switch (code) {
        // Codes 1 and 2 are small steps, swapped by SwapUpDownKeys; 4 and 8 are big steps. Any
        // other code is ignored.
        case 1: kind = swap ? JumpKind::SmallDown : JumpKind::SmallUp; break;
        case 2: kind = swap ? JumpKind::SmallUp : JumpKind::SmallDown; break;
        case 4: kind = JumpKind::BigBack; break;
        case 8: kind = JumpKind::BigForward; break;
        default: return;
    }
    // The reset flag goes with the jump only when ResetAfterJump is set and a scan is active.
    s.controls.Push(JumpRequest{kind, s.options.ResetAfterJump && s.coord.flags.ScanActive});
    // After a jump the map no longer lies in LBA order.
    s.display.readout.MapScrambled = true;
}

void QnKeyDown(ScanSession& s, uint8_t code) {
    s.pad.JumpKeyCode = code;
    // With auto-repeat, the button timer produces the jumps through BtnTimerTimer. Without it,
    // QnKeyUp produces a single jump on release.
    if (s.coord.flags.ScanActive && s.options.AutoRepeatJumps) {
        s.pad.JumpAutoRepeat = true;
        s.pad.BtnTimerOn = true;
    }
}

void BtnTimerTimer(ScanSession& s, ScanView& view) {
    if (s.pad.JumpAutoRepeat && s.options.AutoRepeatJumps) JumpForKey(s, view, s.pad.JumpKeyCode);
}

void QnKeyUp(ScanSession& s, ScanView& view) {
    s.pad.BtnTimerOn = false;
    s.pad.JumpAutoRepeat = false;
    // Key-up stops the repeat either way, and makes the jump itself only when auto-repeat is off.
    if (!s.options.AutoRepeatJumps) JumpForKey(s, view, s.pad.JumpKeyCode);
}

}  // namespace kvl
