#include "seek/seek_worker.h"

#include <algorithm>
#include <cstdio>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "channel/channel_owner.h"
#include "channel/worker_gate.h"
#include "scan/scan_session.h"
#include "service/drive_control.h"

namespace kvl {

namespace {
constexpr uint8_t kReadSectors = 0x20, kWriteLong = 0x32, kReadVerify = 0x40, kSeek = 0x70;
constexpr uint8_t kAbrt = 0x04;
constexpr int64_t kSeekLbaMax = 0x0FFFFFFF;

std::string AverageText(uint64_t sum64) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(sum64 / 64) / 10.0);
    return buf;
}
}  // namespace

SekThread::SekThread(SeekSession& session)
    : GatedWorker(session.ata, session.coord.seekGate), s_(session), st_(session.state) {
    d_ = s_.display;
    tsc_ = w_.time.TscTimerMode || st_.PollingFallback;
}

SekThread::~SekThread() {
    RequestStop();
    Join();
}

// Break All ends an inner wait only with "Enable breaking internal loops"; the scan start always.
bool SekThread::InnerBreak() const {
    return QuietStop() ||
           (Broken() && s_.controls.breakInnerLoops.load(std::memory_order_relaxed));
}

void SekThread::Publish() {
    // An unchecked watch shows no temperature.
    if (!s_.controls.termoCtrl.load()) d_.tmprtLed = " n/a";
    s_.outbox.Publish(d_);
}

uint64_t SekThread::UnitTicks() const {
    const uint64_t per100us = static_cast<uint64_t>(std::max(w_.time.TicksPer100us, 0));
    return tsc_ ? per100us : 10 * per100us;
}

void SekThread::Execute() {
    // The 1 ms timer's worker sleeps between ticks: one step above normal, so it is woken in time.
    if (!tsc_ && dynamic_cast<VirtualClock*>(w_.clock) == nullptr) RaiseThreadAboveNormal(1);
    s_.coord.flags.SeekWaitArmed = false;
    w_.clock->SleepMs(20);
    d_.rtChkEnabled = false;
    Publish();
    while (!QuietStop() && Pass()) {
    }
    if (st_.SeekFailure != 0 && !QuietStop()) FailureExit();
    CommonEnd();
}

int64_t SekThread::ChooseLba() {
    // The whole 64-bit range: the LBAs SeekEndLba - 1 and SeekEndLba are never chosen.
    const int64_t span = st_.SeekEndLba - st_.SeekStartLba - 1;
    const uint64_t n = span > 0 ? static_cast<uint64_t>(span) : 0;
    return st_.SeekStartLba + static_cast<int64_t>(s_.random.Below64(n));
}

bool SekThread::TakeNewEnd() {
    const int64_t end = s_.controls.newEndLba.exchange(-1);
    if (end < 0) return false;
    st_.SeekEndLba = std::max(end, st_.SeekStartLba + 1);
    return true;
}

bool SekThread::Pass() {
    WaitNotBusy(w_);
    bool counted = false;
    bool ended = false;
    uint8_t command = kSeek;
    bool issued = false;
    {
        // A one-shot command that parks the worker may move the end of the range (the host
        // protected area): the address is drawn in the same atomic sequence as the command that
        // uses it, so it is never one the drive no longer has.
        AtomicSequence issue(*w_.io);
        TakeNewEnd();
        st_.SeekLba = ChooseLba();
        if (st_.Mode == SeekMode::Seek && st_.SeekLba > kSeekLbaMax) st_.SeekLba = kSeekLbaMax;
        d_.lba = st_.SeekLba;
        Publish();
        command = st_.Mode == SeekMode::Seek ? kSeek : st_.Mode == SeekMode::Verify ? kReadVerify : kReadSectors;
        issued = IssueLba(w_, command, 1, st_.SeekLba);
    }
    if (!issued) return Refused(command);
    bool wait = true;
    if (st_.Mode == SeekMode::Bad) {
        wait = BadReadPhase(ended);
        if (ended) return false;
    }
    if (wait) {
        st_.SeekPollCount = 0;
        st_.SeekTimedOut = false;
        const Wait r = tsc_ ? PollingWait() : TimerWait();
        s_.coord.flags.SeekWaitArmed = false;
        // Released by Break All while a one-shot command held the channel: what the worker read
        // since was not the drive's.
        if (r == Wait::Broken || ChannelCutOff(w_)) return false;
        if (st_.SeekTimedOut) {
            st_.SeekFailure = 1;
            return false;
        }
        if (const uint8_t error = ReadErrorIfAny(w_); error != 0) {
            st_.SeekError = error;
            st_.SeekFailure = 2;
            return false;
        }
        if (st_.Mode == SeekMode::Read && WaitNotBusy(w_) != -1 && WaitDrq(w_)) {
            ReadSectorData(w_);
            if (w_.io->RunsCommandsWhole()) AddDeviceTime(UnitTicks());
        }
        counted = true;
    }
    if (counted) {
        sum_ += st_.SeekPollCount;
        st_.AverageSum += tsc_ ? st_.SeekPollCount : uint64_t{st_.SeekPollCount} * 10;
        ++st_.Passes;
        if (++count_ >= 64) Average();
    }
    TemperatureWatch();
    ++st_.PassesTried;
    if (s_.passLimit != 0 && st_.PassesTried >= s_.passLimit) return false;
    if (s_.endAtMs != 0 && ScanClockMs(w_) >= s_.endAtMs) return false;
    return !Broken();
}

bool SekThread::BadReadPhase(bool& ended) {
    st_.SeekPollCount = 0;
    // This phase always counts 0.1 ms units by polling, also with the 1 ms timer.
    Delay100usSteps units(*w_.clock, w_.time);
    while (IsBusy(w_)) {
        st_.SeekPollCount += static_cast<uint32_t>(
            SkipBusyUnits(w_, units, static_cast<int64_t>(st_.SeekTimeoutCount) - st_.SeekPollCount + 1));
        units.Delay();
        ++st_.SeekPollCount;
        if (InnerBreak()) {
            ended = true;
            return false;
        }
        if (st_.SeekPollCount > st_.SeekTimeoutCount) {
            SoftReset(w_);
            WaitNotBusy(w_);
            return false;
        }
    }
    ClearSectorBuf(w_);
    if (ReadErrorIfAny(w_) != 0 || !WaitDrq(w_)) return false;
    ReadSectorData(w_);
    bool issued = false;
    {
        // The end may have moved below the sector while the worker was parked: not written.
        AtomicSequence issue(*w_.io);
        if (TakeNewEnd() && st_.SeekLba >= st_.SeekEndLba) return false;
        issued = IssueLba(w_, kWriteLong, 1, st_.SeekLba);
    }
    if (!issued) {
        ended = true;
        return Refused(kWriteLong);
    }
    if (WaitNotBusy(w_) != -1 && WaitDrq(w_)) {
        // The 512 bytes as read, then eight zero bytes in the place of the check bytes.
        w_.io->OutString16(w_.ch.BasePort, w_.ch.SectorBuf, 260);
    }
    return true;
}

bool SekThread::Refused(uint8_t command) {
    w_.log->AddLogLine(LbaRefusalLine(w_, command, 1, st_.SeekLba), false, kLogError);
    return false;
}

SekThread::Wait SekThread::PollingWait() {
    WorkerGate& gate = s_.coord.seekGate;
    Clock& clock = *w_.clock;
    if (w_.io->RunsCommandsWhole()) {
        AddDeviceTime(UnitTicks());
        return Wait::Done;
    }
    Delay100usSteps units(clock, w_.time);
    uint64_t lastBusy = units.Origin();
    uint64_t seenSwitches = gate.Switches();
    bool held = false;
    int64_t count = 0;
    for (;;) {
        const uint64_t look = clock.ReadTsc();
        const bool busy = IsBusy(w_);
        if (gate.Switches() != seenSwitches) {
            // Held at the gate: that stretch never counts.
            seenSwitches = gate.Switches();
            held = true;
            units.Restart(count);
        }
        if (!busy) {
            if (!held) count = units.UnitsToReady(count, lastBusy, clock.ReadTsc());
            break;
        }
        lastBusy = look;
        count += SkipBusyUnits(w_, units, static_cast<int64_t>(st_.SeekTimeoutCount) - count + 1);
        units.Delay();
        ++count;
        if (InnerBreak()) return Wait::Broken;
        if (count > static_cast<int64_t>(st_.SeekTimeoutCount)) {
            st_.SeekTimedOut = true;
            break;
        }
    }
    st_.SeekPollCount = static_cast<uint32_t>(count);
    return Wait::Done;
}

SekThread::Wait SekThread::TimerWait() {
    WorkerFlags& f = s_.coord.flags;
    if (w_.io->RunsCommandsWhole()) {
        // The command has ended inside its issue: a tick would only add to it.
        AddDeviceTime(UnitTicks());
        return Wait::Done;
    }
    ScanTimer& timer = s_.Timer();
    WorkerGate& gate = s_.coord.seekGate;
    Clock& clock = *w_.clock;
    const uint64_t switches = gate.Switches();
    const uint64_t origin = clock.ReadTsc();
    uint64_t lastBusy = origin;
    f.SeekWaitArmed = true;
    timer.Arm();
    int64_t count = 0;
    for (;;) {
        const uint32_t ticks = timer.WaitTicks();
        if (InnerBreak()) return Wait::Broken;
        const uint64_t look = clock.ReadTsc();
        if (!IsBusy(w_)) {
            if (timer.OnRealTime() && gate.Switches() == switches) {
                const uint64_t tick = 10 * static_cast<uint64_t>(std::max(w_.time.TicksPer100us, 0));
                count = static_cast<int64_t>(UnitsToReady(count, origin, lastBusy, clock.ReadTsc(), tick));
            }
            break;
        }
        lastBusy = look;
        count += ticks;
        // Released by Break All without inner-loop breaking: the command is still waited for.
        if (ticks == 0 && Broken()) std::this_thread::yield();
        if (count > static_cast<int64_t>(st_.SeekTimeoutCount)) {
            st_.SeekTimedOut = true;
            break;
        }
    }
    st_.SeekPollCount = static_cast<uint32_t>(count);
    return Wait::Done;
}

void SekThread::AddDeviceTime(uint64_t ticksPerUnit) {
    // A channel that runs the command whole inside its issue (pass-through) was never seen busy.
    const uint64_t ticks = w_.io->TakeCommandTicks();
    if (ticks == 0 || ticksPerUnit == 0) return;
    st_.SeekPollCount += static_cast<uint32_t>(ticks / ticksPerUnit);
    if (st_.SeekPollCount > st_.SeekTimeoutCount) st_.SeekTimedOut = true;
}

void SekThread::Average() {
    if (!tsc_) sum_ *= 10;
    st_.AverageText = AverageText(sum_);
    d_.timeLed = st_.AverageText + " ms";
    ++d_.averages;
    Publish();
    // The time-out may be changed while the test runs.
    const uint32_t ms = static_cast<uint32_t>(s_.controls.timeoutMs.load());
    st_.SeekTimeoutCount = tsc_ ? ms * 10 : ms;
    sum_ = 0;
    count_ = 0;
}

void SekThread::TemperatureWatch() {
    if (!s_.controls.termoCtrl.load() || !st_.SmartSupported || st_.SeekStartTemperature < 0) return;
    if (++termoCount_ <= kTermoPasses) return;
    termoCount_ = 0;
    SeekSession& s = s_;
    SeekState& st = st_;
    SeekDisplay& d = d_;
    s_.coord.seekGate.RunOnUiAndWait(s_.coord.handOff, [&s, &st, &d] {
        AtaContext& a = s.ata;
        if (s.host) s.host->ProcessEvents();
        a.clock->SleepMs(1000);
        const int32_t t = s.host ? s.host->ReadTemperature() : -1;
        if (t < 0) {
            a.log->AddLogLine(t == -1 ? "SMART Error, termocontrol disabled"
                                      : "Temperature sensor not found, termocontrol disabled",
                              true, kLogError);
            s.controls.termoCtrl = false;
            st.TemperatureText = " n/a";
            d.tmprtLed = st.TemperatureText;
            s.outbox.Post(SeekEvent::TermoOff);
        } else {
            st.SeekLastTemperature = t;
            st.TemperatureText = SeekTemperatureText(t);
            d.tmprtLed = st.TemperatureText;
            a.log->AddLogLine("HDA temperature = " + st.TemperatureText, false, kLogStep);
        }
        a.log->AddLogLine("Average seek time = " + st.AverageText + " ms", false, kLogStep);
    });
    Publish();
}

void SekThread::FailureExit() {
    s_.outbox.Post(SeekEvent::Bell);
    const std::string lba = std::to_string(st_.SeekLba);
    if (st_.SeekFailure == 1) {
        w_.log->AddLogLine("Seek timeout error! (LBA " + lba + ")", false, kLogError);
    } else if (st_.Mode == SeekMode::Bad && ReadErrorIfAny(w_) == kAbrt) {
        w_.log->AddLogLine("This disk not supported long-writing!", false, kLogError);
    } else {
        w_.log->AddLogLine("Seek unknown error! (LBA " + lba + ")", false, kLogError);
    }
    // The spindle is stopped after every failure.
    WaitNotBusy(w_);
    StopDrive(w_);
}

void SekThread::CommonEnd() {
    WorkerFlags& f = s_.coord.flags;
    if (!QuietStop()) {
        d_.running = false;
        d_.badItemEnabled = true;
        d_.rtChkEnabled = true;
        Publish();
    }
    s_.Timer().Stop();
    f.SeekWaitArmed = false;
    f.SeekActive = false;
    f.SeekThreadAlive = false;
    s_.outbox.Post(SeekEvent::WorkerEnded);
    s_.coord.WorkerFinished(false);
    MarkEnded();
}

}  // namespace kvl
