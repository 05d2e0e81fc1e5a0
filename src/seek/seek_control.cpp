/*
 * Turns the seek panel's actions into the worker's setup and control. SeekBtnClick first finishes
 * any previous worker and reads the passport. It then checks and clamps the LBA range, checks the
 * mode against addressing and write limits, reads the start temperature and picks the 1 ms timer
 * or polling. Finally it fills SeekState and SeekControls and starts the worker. The small
 * handlers write each value into both SeekOptions and the atomic SeekControls, so a running worker
 * picks it up. PumpSeek, on the UI thread, runs the worker's handed-off steps, drains its outbox
 * into the display and reacts to its events.
 */
#include "seek/seek_control.h"

#include <charconv>
#include <system_error>

#include "ata/channel_selection.h"
#include "ata/task_file.h"
#include "channel/channel_owner.h"
#include "seek/seek_worker.h"
#include "service/drive_control.h"

namespace kvl {

namespace {

constexpr const char* kWarning = "User data will be lost!";

void Show(SeekSession& s, SeekView& view) { view.ShowDisplay(s.display); }

// The ended worker is handled once, and the view told that its records are final.
void EndHandled(SeekSession& s, SeekView& view) {
    // SeekBtnClick, TerminateSeekForScan and PumpSeek can all reach this for one worker; only the
    // first call tells the view.
    if (!s.WorkerOutstanding()) return;
    s.WorkerEndHandled();
    view.WorkerEnded();
}

// Returns false so SeekBtnClick can return it directly; an empty line logs nothing but still
// refreshes the display.
bool Refuse(SeekSession& s, SeekView& view, const std::string& line, bool replace) {
    if (!line.empty()) s.ata.log->AddLogLine(line, replace, kLogError);
    Show(s, view);
    return false;
}

// Indices follow SeekMode; any other index still yields a suffix.
const char* ModeSuffix(int mode) {
    switch (mode) {
        case 0: return "";
        case 1: return ", verify";
        case 2: return ", reading";
        case 3: return ", writing (bader!)";
        default: return ", unknown method";
    }
}

}  // namespace

std::string SeekStartLine(int64_t start, int64_t end, int mode, int timeoutMs) {
    return "Starting seek test: " + std::to_string(start) + "..." + std::to_string(end) + " LBA" + ModeSuffix(mode) +
           ", Timeout = " + std::to_string(timeoutMs) + "ms";
}

// Trims spaces only and requires the whole trimmed text to be the number. "  +42 " gives 42, while
// "42x", "" or a value past int64 gives nullopt.
std::optional<int64_t> ParseLbaBox(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    int64_t v = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    if (b < e && *first == '+') ++first;
    const auto r = std::from_chars(first, last, v);
    if (b == e || r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return v;
}

bool SeekBtnClick(SeekSession& s, SeekHost& host, SeekView& view) {
    AtaContext& a = s.ata;
    SeekOptions& o = s.options;
    SeekState& st = s.state;
    WorkerFlags& f = s.coord.flags;
    s.host = &host;

    // A worker still ending after Break All finishes before anything else touches the drive.
    if (s.WorkerRunning()) {
        s.StopWorker();
        s.WaitForWorker();
    }
    if (s.WorkerOutstanding()) {
        bool changed = false;
        // The old worker's leftover display and events are taken out here so they never reach the
        // new test; the events are dropped.
        s.outbox.Drain(s.display, changed);
        EndHandled(s, view);
    }

    ClearBreakRequest(a);
    host.EndScan();
    SeekDriveFacts facts;
    // A failed passport read refuses without a log line.
    if (!host.GetPassport(facts, o)) return Refuse(s, view, "", false);

    const std::optional<int64_t> start = ParseLbaBox(o.StartLbaText);
    std::optional<int64_t> end = ParseLbaBox(o.EndLbaText);
    if (!start || !end) return Refuse(s, view, "Wrong LBA value, Seek terminated", false);
    // The box's minimum is 0: a negative start addresses no sector.
    if (*start < 0) return Refuse(s, view, "Start LBA=" + std::to_string(*start) + ", Seek terminated", false);
    // End 0 is refused outright, while an end of 1 is re-read after a second passport read, which
    // may rewrite the end box.
    if (*end == 0) return Refuse(s, view, "End LBA=0, Seek terminated", false);
    if (!facts.LbaSupported) return Refuse(s, view, "This drive not support LBA, seek terminated", true);
    if (*end <= 1) {
        host.GetPassport(facts, o);
        end = ParseLbaBox(o.EndLbaText);
        if (!end) return Refuse(s, view, "Wrong LBA value, Seek terminated", false);
    }
    st.SeekStartLba = *start;
    st.SeekEndLba = *end;
    // The range ends at the drive's end: a start or end beyond it is moved back, as the scan does.
    if (facts.MaxLba > 0) {
        if (st.SeekStartLba >= facts.MaxLba) {
            st.SeekStartLba = facts.MaxLba - 1;
            o.StartLbaText = std::to_string(st.SeekStartLba);
        }
        if (st.SeekEndLba > facts.MaxLba) {
            st.SeekEndLba = facts.MaxLba;
            o.EndLbaText = std::to_string(st.SeekEndLba);
        }
    }
    if (facts.SmartSupported) o.TermoCtrlEnabled = true;

    const int mode = o.Mode;
    const bool tsc = a.time.TscTimerMode;
    // With TSC timing the count is in 0.1 ms units, so 50 ms gives 500; with the 1 ms timer it
    // stays 50.
    st.SeekTimeoutCount = static_cast<uint32_t>(tsc ? o.TimeoutMs * 10 : o.TimeoutMs);

    // The fourth mode writes with 28-bit commands: every sector it may choose must be one they
    // address, and the drive must be one this program may write to. Verify and Read use the
    // channel's form: without 48-bit addressing they too stay below 2^28 (Seek is held there).
    const bool bad = mode == static_cast<int>(SeekMode::Bad);
    if (bad && !a.writeRefusal.empty()) return Refuse(s, view, a.writeRefusal, false);
    if (bad || (mode != static_cast<int>(SeekMode::Seek) && !a.ch.Lba48)) {
        // Covers a start at or past the end, later widened to start+1: start 0x0FFFFFFF with end 5
        // gives 0x10000000 and is refused.
        const int64_t lastEnd = std::max(st.SeekEndLba, st.SeekStartLba + 1);
        if (lastEnd > kSeekLba28Limit) {
            return Refuse(s, view,
                          "End LBA=" + std::to_string(lastEnd) + " needs 48-bit addressing, Seek terminated", false);
        }
    }

    Recalibrate(a);
    st.SeekFailure = 0;
    st.SeekError = 0;
    st.SeekStartTemperature = -1;
    st.SeekLastTemperature = -1;

    if (facts.SmartSupported && o.TermoCtrl) {
        st.SeekStartTemperature = host.ReadTemperature();
        // A failed reading turns the watch off; the worker's TemperatureWatch also skips while
        // SeekStartTemperature is negative.
        if (st.SeekStartTemperature < 0) {
            a.log->AddLogLine("SMART: HDA temperature sensor not detected!", true, kLogError);
            o.TermoCtrlEnabled = false;
            s.display.tmprtLed = " n/a";
        } else {
            st.TemperatureText = SeekTemperatureText(st.SeekStartTemperature);
            s.display.tmprtLed = st.TemperatureText;
            a.log->AddLogLine("HDA temperature = " + st.TemperatureText, false, kLogInfo);
            o.TermoCtrlEnabled = true;
        }
    }
    view.OptionsChanged(o);

    // The recalibration and temperature read have already happened when the user answers No.
    if (mode == static_cast<int>(SeekMode::Bad) && !host.ConfirmWrite(kWarning)) return Refuse(s, view, "", false);

    // An empty or reversed range becomes one sector: start 10, end 10 gives end 11.
    if (st.SeekStartLba >= st.SeekEndLba) {
        st.SeekEndLba = st.SeekStartLba + 1;
        o.EndLbaText = std::to_string(st.SeekEndLba);
        view.OptionsChanged(o);
    }
    st.ModeSuffix = ModeSuffix(mode);
    // The Bad mode turns 48-bit addressing off on the channel, and the host is told so it can
    // uncheck its box.
    if (mode == static_cast<int>(SeekMode::Bad) && a.ch.Lba48) {
        SwitchLba48(a, false);
        host.Lba48SwitchedOff();
    }
    a.log->AddLogLine(SeekStartLine(st.SeekStartLba, st.SeekEndLba, mode, o.TimeoutMs), false, kLogStep);
    s.display.running = true;

    st.PollingFallback = false;
    if (!tsc) {
        bool created = !s.timerUnavailable;
        if (created) {
            try {
                s.Timer().Start();
            } catch (const std::system_error&) {
                created = false;
            }
        }
        // Polling counts 0.1 ms units, so the time-out is rescaled too; the worker reads
        // PollingFallback when it is constructed.
        if (!created) {
            // Without its timer the worker would never be woken: it polls instead.
            st.PollingFallback = true;
            st.SeekTimeoutCount = static_cast<uint32_t>(o.TimeoutMs * 10);
            a.log->AddLogLine("1 ms timer not available, seek test uses the RDTSC timer", false, kLogError);
        }
    }

    st.Mode = static_cast<SeekMode>(mode);
    st.SmartSupported = facts.SmartSupported;
    st.AverageText = "0.0";
    st.Passes = st.AverageSum = 0;
    st.PassesTried = 0;
    s.controls.timeoutMs = o.TimeoutMs;
    s.controls.termoCtrl = o.TermoCtrl;
    s.controls.breakInnerLoops = o.BreakInnerLoops;
    // Negative means no end change pending; SetRunningSeekEnd stores only non-negative ones.
    s.controls.newEndLba = -1;
    // Set before the worker starts, so PumpSeek already reports a test under way.
    f.SeekActive = true;
    s.display.badItemEnabled = false;
    s.StartWorker();
    Show(s, view);
    return true;
}

void TermoCtrlBoxClick(SeekSession& s, SeekView& view, bool checked) {
    s.options.TermoCtrl = checked;
    s.controls.termoCtrl = checked;
    if (!checked) {
        s.display.tmprtLed = " n/a";
        Show(s, view);
    }
}

void SeekTioEditChange(SeekSession& s, int ms) {
    s.options.TimeoutMs = ms;
    s.controls.timeoutMs = ms;
}

void SeekBreakInnerLoopsChange(SeekSession& s, bool on) {
    s.options.BreakInnerLoops = on;
    s.controls.breakInnerLoops = on;
}

void SetRunningSeekEnd(SeekSession& s, int64_t endLba) {
    if (!s.WorkerRunning() || endLba < 0) return;
    s.controls.newEndLba = endLba;
}

void BreakSeek(SeekSession& s, SeekView& view) {
    WorkerFlags& f = s.coord.flags;
    // Cleared even when no worker runs, so PumpSeek stops reporting a test.
    f.SeekActive = false;
    if (!f.SeekThreadAlive && !s.WorkerRunning()) return;
    s.display.running = false;
    s.display.badItemEnabled = true;
    s.StopWorker();
    Show(s, view);
}

void TerminateSeekForScan(SeekSession& s, SeekView& view) {
    WorkerFlags& f = s.coord.flags;
    if (!s.WorkerRunning() && !f.SeekThreadAlive) return;
    // The quiet stop makes the worker skip its failure exit and final display; the idle controls
    // are set here instead.
    s.StopWorkerQuietly();
    f.SeekThreadAlive = false;
    f.SeekWaitArmed = false;
    s.Timer().Stop();
    s.display.running = false;
    s.display.badItemEnabled = true;
    s.display.rtChkEnabled = true;
    s.ata.log->AddLogLine("Seek was terminated by Scan!", false, kLogError);
    s.WaitForWorker();
    bool changed = false;
    // The worker's last display goes into a throwaway copy so the idle values set above stay
    // shown.
    SeekDisplay ignored = s.display;
    s.outbox.Drain(ignored, changed);
    EndHandled(s, view);
    f.SeekActive = false;
    Show(s, view);
}

bool PumpSeek(SeekSession& s, SeekView& view) {
    // Steps the worker handed to the UI thread, such as the temperature read, run before the
    // outbox is drained.
    s.coord.handOff.RunPending();
    bool changed = false;
    const std::vector<SeekEvent> events = s.outbox.Drain(s.display, changed);
    if (changed) Show(s, view);
    for (SeekEvent e : events) {
        switch (e) {
            case SeekEvent::Bell: view.Bell(); break;
            case SeekEvent::TermoOff:
                s.options.TermoCtrl = false;
                view.OptionsChanged(s.options);
                break;
            case SeekEvent::WorkerEnded:
                // Joins the ended worker before the view is told its records are final.
                s.WaitForWorker();
                EndHandled(s, view);
                Show(s, view);
                break;
        }
    }
    return s.WorkerOutstanding() || s.coord.flags.SeekActive;
}

}  // namespace kvl
