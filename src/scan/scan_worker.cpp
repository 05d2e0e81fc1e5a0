#include "scan/scan_worker.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "ata/ata_bits.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "scan/scan_session.h"
#include "channel/channel_owner.h"
#include "channel/worker_gate.h"
#include "service/drive_control.h"

namespace kvl {

namespace {
constexpr uint8_t kReadSectors = 0x20, kWriteSectors = 0x30, kWriteLong = 0x32, kReadVerify = 0x40;
constexpr uint16_t kDataPort = 0;
}  // namespace

ScnThread::ScnThread(ScanSession& session)
    : GatedWorker(session.ata, session.coord.scanGate), s_(session), st_(session.state) {
    d_ = s_.display.readout;
    // Pause: the position shows the block the worker stopped in.
    s_.coord.scanGate.SetOnPause([this] {
        d_.LbaOut = st_.CurLba + st_.BlockSize;
        PublishDisplay();
    });
}

ScnThread::~ScnThread() {
    RequestStop();
    Join();
}

bool ScnThread::InnerBreak() const { return Broken() && s_.controls.breakInnerLoops.load(std::memory_order_relaxed); }

int64_t ScnThread::NowMs() const { return ScanClockMs(w_); }

void ScnThread::PublishDisplay() {
    d_.Counters = st_.Counters;
    d_.MapScrambled = st_.MapScrambled;
    s_.outbox.Publish(d_);
}

void ScnThread::Execute() {
    // Block times on the real clock hold only if no other program's thread can preempt the
    // worker while it waits on the drive. A polling worker never sleeps: it takes that
    // precedence only where another processor is left for the window.
    const bool polling = w_.time.TscTimerMode;
    if (dynamic_cast<VirtualClock*>(w_.clock) == nullptr && (!polling || std::thread::hardware_concurrency() > 1)) {
        if (RaiseThreadAboveNormal(1) && polling) unitWait_ = Delay100usSteps::Wait::Spin;
    }
    s_.coord.flags.ScanWaitArmed = false;
    w_.clock->SleepMs(20);
    cpuGivenBackAt_ = ThreadCpuMicroseconds();
    PublishDisplay();

    Exit exit = BlockLoop();
    if (QuietStop()) exit = Exit::Quiet;
    if (exit == Exit::EndOfRange) {
        if (EndOfRange()) {
            PublishDisplay();
            Finish(true);
            return;
        }
    }
    if (exit == Exit::Quiet) {
        s_.coord.flags.ScanWaitArmed = false;
        s_.coord.flags.ScanActive = false;
        Finish(false);
        return;
    }
    Results();
}

ScnThread::Exit ScnThread::BlockLoop() {
    for (;;) {
        PickUpControls();
        // Position.
        if (st_.Direction == ScanDirection::Random) {
            const int64_t bound = std::max<int64_t>(0, st_.ScanRange - st_.BlockSize);
            st_.CurLba = st_.StartLba + static_cast<int64_t>(s_.random.Below64(static_cast<uint64_t>(bound)));
        } else if (st_.Direction == ScanDirection::Butterfly) {
            // What is left unread lies between the two sides. A rest smaller than a block is the
            // last block, read whole from the low side: no sector is left out or read twice.
            const int64_t rest = st_.BflyHigh + st_.BlockSize - st_.BflyLow;
            if (rest <= 0) {
                st_.EndState = ScanEndState::Finished;
            } else if (rest < st_.BlockSize) {
                st_.BlockSize = static_cast<uint16_t>(rest);
                st_.BflySide = false;
            }
            st_.CurLba = st_.BflySide ? st_.BflyHigh : st_.BflyLow;
        }
        if (st_.EndState == ScanEndState::Finished) return Exit::EndOfRange;

        // Command. A one-shot command of the window may park the worker at any access of the
        // block but inside the register writes that issue a command; it then waits for the
        // drive itself.
        const bool longWrite = st_.Op == ScanOp::Write && st_.LongWriteOn;
        GiveProcessorBack();
        if (!longWrite) {
            const uint8_t cmd = st_.Op == ScanOp::Verify ? kReadVerify : st_.Op == ScanOp::Read ? kReadSectors : kWriteSectors;
            if (!Issue(cmd, st_.BlockSize, st_.CurLba)) return Exit::Results;
        }
        st_.BlockTime = 0;
        st_.BlockTimedOut = false;
        if (!BusyWait()) return Exit::Results;

        bool failed = false;
        if (st_.BlockTimedOut) {
            if (!st_.DefectoscopeOn) SoftReset(w_);
            st_.BlockError = 0;
            failed = true;
        } else {
            const Phase p = longWrite ? LongWritePhase() : DataPhase();
            if (p == Phase::Broken || refused_) return Exit::Results;
            if (p == Phase::Failed) {
                st_.BlockError = 0;
                failed = true;
            }
        }
        if (!failed) st_.BlockError = ReadErrorIfAny(w_);
        // Released by Break All while a one-shot command held the channel: the answers since
        // were not the drive's, so the block counts as timed so far.
        if (ChannelCutOff(w_)) {
            st_.BlockTimedOut = false;
            st_.BlockError = 0;
            failed = false;
        }

        if (!failed && st_.BlockError == 0) {
            Classify();
        } else {
            HandleBadBlock();
            if (refused_) return Exit::Results;
        }
        if (st_.JumpedForward) {
            st_.BlockClass = '>';
        } else if (st_.JumpedBack) {
            st_.BlockClass = '<';
        }
        PaintBlock();
        if (Broken()) return Exit::Results;

        if (st_.Direction == ScanDirection::Butterfly) {
            if (st_.BflySide) {
                st_.BflyHigh -= st_.BlockSize;
            } else {
                st_.BflyLow += st_.BlockSize;
            }
            st_.BflySide = !st_.BflySide;
        }
        if (!Advance()) return Exit::EndOfRange;
    }
}

void ScnThread::PickUpControls() {
    ScanControls& c = s_.controls;
    const auto dir = static_cast<ScanDirection>(c.direction.load(std::memory_order_relaxed));
    if (dir != st_.Direction) st_.MapScrambled = true;
    st_.Direction = dir;
    st_.TimeoutMs = c.timeoutMs.load(std::memory_order_relaxed);
    st_.RandomEndTimeMs = c.randomEndTimeMs.load(std::memory_order_relaxed);
    boxes_ = c.LogBoxes();
    action_ = static_cast<BadBlockAction>(c.action.load(std::memory_order_relaxed));
    if (c.LimitsVersion() != limitsVersion_) {
        limitsVersion_ = c.LimitsVersion();
        limits_ = c.Limits();
    }
    if (c.resetCounters.exchange(false)) ResetScanCounters(st_.Counters);
    if (c.HasJumps()) {
        for (const JumpRequest& j : c.TakeJumps()) ApplyJump(j);
    }
}

void ScnThread::ApplyJump(const JumpRequest& j) {
    if (!ApplyJumpToState(st_, j)) return;
    SoftReset(w_);
}

bool ScnThread::BusyWait() {
    WorkerFlags& f = s_.coord.flags;
    WorkerGate& gate = s_.coord.scanGate;
    Clock& clock = *w_.clock;
    // The block's count is told by the counter once the drive is ready (see UnitsToReady), unless
    // the worker was held at its gate meanwhile: that stretch never counts.
    const uint64_t switches = gate.Switches();
    if (!w_.time.TscTimerMode && w_.io->RunsCommandsWhole()) {
        // The command has ended inside its issue: a timer tick would only add to the block.
        f.ScanWaitArmed = false;
        AddDeviceTime(DeviceTimeUnit(), static_cast<int64_t>(st_.TimeoutMs));
        return true;
    }
    if (!w_.time.TscTimerMode) {
        ScanTimer& timer = s_.Timer();
        f.ScanWaitArmed = true;
        const uint64_t origin = clock.ReadTsc();
        uint64_t lastBusy = origin;
        timer.Arm();
        for (;;) {
            const uint32_t ticks = timer.WaitTicks();
            // Woken by Break All: the block goes on to be classified and painted as timed so far.
            if (Broken()) break;
            const uint64_t look = clock.ReadTsc();
            if (!IsBusy(w_)) {
                if (timer.OnRealTime() && gate.Switches() == switches) {
                    const uint64_t tick = 10 * static_cast<uint64_t>(std::max(w_.time.TicksPer100us, 0));
                    st_.BlockTime = static_cast<int32_t>(UnitsToReady(st_.BlockTime, origin, lastBusy, clock.ReadTsc(), tick));
                }
                break;
            }
            lastBusy = look;
            // Still busy: it was busy through every tick since the last look.
            st_.BlockTime += static_cast<int32_t>(ticks);
            if (st_.BlockTime > static_cast<int64_t>(st_.TimeoutMs)) {
                st_.BlockTimedOut = true;
                break;
            }
        }
        f.ScanWaitArmed = false;
        AddDeviceTime(DeviceTimeUnit(), static_cast<int64_t>(st_.TimeoutMs));
        return true;
    }
    f.ScanWaitArmed = false;
    const int64_t limit = 10 * static_cast<int64_t>(st_.TimeoutMs);
    Delay100usSteps units(clock, w_.time, unitWait_);
    uint64_t lastBusy = units.Origin();
    uint64_t seenSwitches = switches;
    bool held = false;
    for (;;) {
        const uint64_t look = clock.ReadTsc();
        const bool busy = IsBusy(w_);
        if (gate.Switches() != seenSwitches) {
            // Held at the gate in this look: the units go on from here, and the count stays the
            // looks' own.
            seenSwitches = gate.Switches();
            held = true;
            units.Restart(st_.BlockTime);
        }
        if (!busy) {
            if (!held) st_.BlockTime = static_cast<int32_t>(units.UnitsToReady(st_.BlockTime, lastBusy, clock.ReadTsc()));
            break;
        }
        lastBusy = look;
        st_.BlockTime += static_cast<int32_t>(SkipBusyUnits(w_, units, limit - st_.BlockTime + 1));
        units.Delay();
        st_.BlockTime += 1;
        if (Broken()) return false;
        if (st_.BlockTime > limit) {
            st_.BlockTimedOut = true;
            break;
        }
    }
    AddDeviceTime(DeviceTimeUnit(), limit);
    return true;
}

uint64_t ScnThread::DeviceTimeUnit() const {
    const uint64_t per100us = static_cast<uint64_t>(std::max(w_.time.TicksPer100us, 0));
    return w_.time.TscTimerMode ? per100us : 10 * per100us;
}

void ScnThread::AddDeviceTime(uint64_t ticksPerUnit, int64_t limit) {
    // A channel that runs the command whole inside its issue (pass-through) was never seen busy.
    const uint64_t ticks = w_.io->TakeCommandTicks();
    if (ticks == 0 || ticksPerUnit == 0) return;
    st_.BlockTime += static_cast<int32_t>(ticks / ticksPerUnit);
    if (st_.BlockTime > limit) st_.BlockTimedOut = true;
}

// A worker of real-time priority that spins takes its processor from every ordinary thread; the
// system then stops it for tens of milliseconds at a moment of its own choosing (to give them
// their share, 5 %), which may be the end of a block. Before a command, where nothing is
// measured, it gives them 8 % of the processor time it used since it last did, once that is
// 100 ms or more. Time the worker spent asleep (a channel that waits in the system) costs nothing.
void ScnThread::GiveProcessorBack() {
    // A channel that runs its commands whole never had the worker spin on the drive.
    if (unitWait_ != Delay100usSteps::Wait::Spin || w_.io->RunsCommandsWhole()) return;
    const uint64_t usedUs = ThreadCpuMicroseconds() - cpuGivenBackAt_;
    if (usedUs < 100000) return;
    w_.clock->SleepMs(static_cast<uint32_t>(std::min<uint64_t>((usedUs * 8 / 100 + 999) / 1000, 1000)));
    cpuGivenBackAt_ = ThreadCpuMicroseconds();
}

ScnThread::Phase ScnThread::DataPhase() {
    if (st_.Op == ScanOp::Verify) return Phase::Done;
    if (w_.io->RunsCommandsWhole()) return WholeCommandDataPhase();
    const uint64_t t0 = w_.clock->ReadTsc();
    for (uint32_t i = 0; i < st_.BlockSize; ++i) {
        if (InnerBreak()) return Phase::Broken;
        if (st_.Op == ScanOp::Write) ClearDwordBuf(w_);
        if (WaitDrq(w_)) {
            if (st_.Op == ScanOp::Read) {
                ReadDataDwords(w_);
            } else {
                WriteDataDwords(w_);
            }
        }
        if (WaitNotBusy(w_) == -1) {
            SoftReset(w_);
            return Phase::Failed;
        }
    }
    const uint64_t transfer = (w_.clock->ReadTsc() - t0) / static_cast<uint64_t>(w_.time.TicksPer100us + 1) / 64;
    st_.BlockTime = static_cast<int32_t>((static_cast<int64_t>(transfer) + st_.BlockTime) * limits_.TimeUnitPerMs);
    return Phase::Done;
}

// A channel that runs the command whole has its time already (a write's once its data is in):
// the transfer is part of it. Its Status is final when read, so one look tells whether data are
// offered, and it is never busy. The block's data then move in one access, not copied: per
// sector, the worker's gate and the looks cost more than the data (a third of the read scan's
// speed), and a copy nobody reads costs as much again on a slow processor. The last sector is
// read into the sector buffer, as a sector-by-sector phase leaves it.
ScnThread::Phase ScnThread::WholeCommandDataPhase() {
    if (InnerBreak()) return Phase::Broken;
    const uint8_t status = w_.io->In8(w_.ch.StatusPort);
    // The command failed: no data are offered.
    if ((status & (ata::kErr | ata::kDrq)) == ata::kErr) return Phase::Done;
    if ((status & ata::kDrq) != 0 || WaitDrq(w_)) {
        const size_t sector = std::size(w_.ch.DwordBuf);
        const size_t before = size_t{st_.BlockSize - 1u} * sector;
        const uint16_t dataPort = static_cast<uint16_t>(w_.ch.BasePort + kDataPort);
        if (st_.Op == ScanOp::Read) {
            w_.io->InDiscard32(dataPort, before);
            ReadDataDwords(w_);
        } else {
            ClearDwordBuf(w_);
            w_.io->OutZeros32(dataPort, before);
            WriteDataDwords(w_);
        }
    }
    if (const uint64_t ticks = w_.io->TakeCommandTicks(); ticks != 0 && DeviceTimeUnit() != 0) {
        st_.BlockTime += static_cast<int32_t>(ticks / DeviceTimeUnit());
    }
    if (ChannelCutOff(w_)) {
        SoftReset(w_);
        return Phase::Failed;
    }
    return Phase::Done;
}

ScnThread::Phase ScnThread::LongWritePhase() {
    const uint16_t dataPort = static_cast<uint16_t>(w_.ch.BasePort + kDataPort);
    for (uint32_t i = 0; i < st_.BlockSize; ++i) {
        const int64_t n = st_.CurLba + i;
        st_.LongWriteSector = static_cast<uint16_t>(i);
        d_.DftMeter = static_cast<int>(i);
        d_.LbaOut = n;
        PublishDisplay();
        if (InnerBreak()) return Phase::Broken;
        ClearSectorBuf(w_);
        if (WaitNotBusy(w_) == -1) return Phase::Done;
        if (!Issue(kReadSectors, 1, n)) return Phase::Failed;
        int polls = 0;
        bool hung = false;
        Delay100usSteps units(*w_.clock, w_.time, unitWait_);
        while (IsBusy(w_)) {
            polls += static_cast<int>(SkipBusyUnits(w_, units, 2000 - polls + 1));
            units.Delay();
            if (InnerBreak()) return Phase::Broken;
            if (++polls > 2000) {
                SoftReset(w_);
                WaitNotBusy(w_);
                hung = true;
                break;
            }
        }
        if (hung) return Phase::Done;
        if (ReadErrorIfAny(w_) != 0) return Phase::Done;
        if (!WaitDrq(w_)) return Phase::Done;
        ReadSectorData(w_);
        if (!Issue(kWriteLong, 1, n)) return Phase::Failed;
        if (WaitNotBusy(w_) == -1) return Phase::Done;
        WaitDrq(w_);
        // The 512 bytes just read and 8 zero bytes as the check-byte part of the long sector.
        w_.io->OutString16(dataPort, w_.ch.SectorBuf, 260);
        if (WaitNotBusy(w_) == -1) return Phase::Done;
    }
    return Phase::Done;
}

void ScnThread::Classify() {
    if (s_.onBlockTimed) s_.onBlockTimed(st_.CurLba, st_.BlockTime);
    BlockClassification r = ClassifyBlock(st_.BlockTime, limits_, boxes_, st_.DefectoscopeOn, st_.CurLba, st_.Counters);
    st_.BlockClass = r.cls;
    st_.FastBlock = r.fast;
    if (r.logged) {
        w_.log->AddLogLine(r.line, false, kLogError);
        s_.warnedBlocks.Add({st_.CurLba, st_.BlockSize, r.cls, 0, st_.BlockTime / std::max<int32_t>(1, limits_.TimeUnitPerMs)});
    }
}

void ScnThread::PaintBlock() {
    s_.coord.scanGate.Checkpoint();  // a paused worker paints nothing more
    s_.map.Append(st_.BlockClass);
    st_.JumpedForward = false;
    st_.JumpedBack = false;

    // Position.
    switch (st_.Direction) {
        case ScanDirection::Forward:
        case ScanDirection::Reverse: {
            const int64_t v = st_.Direction == ScanDirection::Forward ? st_.CurLba + st_.BlockSize : st_.CurLba;
            if (st_.FastBlock) {
                if (++st_.FastBlockSkip > 11) {
                    d_.LbaOut = v;
                    st_.FastBlockSkip = 0;
                }
            } else {
                d_.LbaOut = v;
            }
            break;
        }
        case ScanDirection::Random: d_.LbaOut = st_.CurLba + st_.BlockSize; break;
        case ScanDirection::Butterfly:
            d_.LbaOut = st_.BflyLow + st_.BlockSize;
            d_.LbaOut1 = std::to_string(st_.BflyHigh + st_.BlockSize);
            break;
    }

    // Continue after a pause: the sample goes on from half of the last one.
    if (const uint64_t resumed = s_.controls.resumedAtTsc.exchange(0); resumed != 0) {
        st_.SpeedSampleStart = resumed - st_.SpeedSampleTicks / 2;
    }
    // Speed sample.
    if (++st_.SpeedCount > st_.SpeedSampleBlocks) {
        st_.SpeedCount = 0;
        st_.SpeedValid = true;
        const uint64_t now = w_.clock->ReadTsc();
        st_.SpeedSampleTicks = now - st_.SpeedSampleStart;
        st_.SpeedKbs = SampleSpeedKbs(st_.SpeedSampleBlocks, st_.SpeedSampleTicks, w_.time.TicksPer100us, st_.BlockSize);
        st_.ProgressEvery = static_cast<uint8_t>((st_.SpeedKbs / 2048) % 256);
        if (st_.Direction != ScanDirection::Butterfly) {
            d_.LbaOut1 = "0";
        } else {
            st_.SpeedKbs *= 2;
        }
        d_.SpeedLed = " " + std::to_string(st_.SpeedKbs);
        d_.SpeedKbs = st_.SpeedKbs;
        d_.SpeedValid = true;
        st_.RemainSeconds = RemainSeconds(st_.Direction, st_.SpeedKbs, st_.StartLba, st_.EndLba, st_.CurLba,
                                          st_.BflyLow, st_.BflyMid);
        d_.ScTimeLed = FormatHms(st_.RemainSeconds);
        st_.TimeoutMs = s_.controls.timeoutMs.load(std::memory_order_relaxed);
        st_.SpeedSampleStart = now;
    }

    // Progress step.
    if (++st_.ProgressCount > st_.ProgressEvery) {
        st_.ProgressCount = 0;
        if (st_.Direction == ScanDirection::Random) st_.NowTimeMs = NowMs();
        if (st_.Direction == ScanDirection::Butterfly) {
            d_.ScanMbLed = " " + std::to_string(st_.BflyLow / 1024);
        } else {
            d_.ScanMbLed = " " + std::to_string(st_.CurLba / 2048);
        }
        if (st_.Direction == ScanDirection::Random && st_.EndLba != 0) {
            d_.TrackBar = static_cast<int>(st_.CurLba * 20 / st_.EndLba);
        }
        d_.ScanPercentLed = ScanPercentText(st_.Direction, st_.CurLba, st_.EndLba, st_.BflyLow, st_.BflyMid);
    }
    st_.SectorsDone += st_.BlockSize;
    s_.graph.BlockPainted(st_.SpeedKbs, st_.SpeedValid, st_.CurLba);
    PublishDisplay();
}

bool ScnThread::Issue(uint8_t command, uint32_t count, int64_t lba) {
    if (IssueLba(w_, command, count, lba)) return true;
    NoteRefusal(command, count, lba);
    return false;
}

void ScnThread::NoteRefusal(uint8_t command, uint32_t count, int64_t lba) {
    refused_ = true;
    st_.EndedByRefusal = true;
    w_.log->AddLogLine(LbaRefusalLine(w_, command, count, lba), false, kLogError);
}

bool ScnThread::Advance() {
    switch (st_.Direction) {
        case ScanDirection::Forward:
            if (st_.CurLba + 2 * int64_t{st_.BlockSize} <= st_.EndLba) {
                st_.CurLba += st_.BlockSize;
            } else {
                st_.CurLba += st_.BlockSize;
                const int64_t rest = st_.EndLba - st_.CurLba;
                st_.BlockSize = static_cast<uint16_t>(std::max<int64_t>(rest, 0));
                if (rest <= 0) st_.EndState = ScanEndState::Finished;
            }
            return true;
        case ScanDirection::Reverse: {
            if (st_.EndState == ScanEndState::FinalReverseBlock) return false;
            const int64_t n = st_.CurLba - st_.BlockSize;
            if (n >= st_.StartLba) {
                st_.CurLba = n;
            } else if (st_.CurLba <= st_.StartLba) {
                // Nothing left below (a probe or a jump may have left the position at the start).
                st_.EndState = ScanEndState::Finished;
            } else {
                st_.BlockSize = static_cast<uint16_t>(st_.CurLba - st_.StartLba);
                st_.CurLba = st_.StartLba;
                st_.EndState = ScanEndState::FinalReverseBlock;
            }
            return true;
        }
        case ScanDirection::Random: return st_.NowTimeMs < st_.RandomEndTimeMs;
        case ScanDirection::Butterfly: return st_.BflyHigh + st_.BlockSize > st_.BflyLow;
    }
    return true;
}

bool ScnThread::EndOfRange() {
    d_.ScanPercentLed = " 100";
    auto action = static_cast<EndAction>(s_.controls.endAction.load());
    const uint32_t limit = s_.controls.loopPassLimit.load();
    if (action == EndAction::LoopTest && limit != 0 && st_.LoopPass >= limit) action = EndAction::EndOfTest;
    if (action == EndAction::LoopTest) return !Broken();
    switch (action) {
        case EndAction::EndOfTest: s_.outbox.Post(ScanEvent::Bell); break;
        case EndAction::StopSpindle:
            ClearBreakRequest(s_.ata);  // the program's break state, with its pause counter and LED
            StopDrive(w_);
            s_.outbox.Post(ScanEvent::Bell);
            break;
        case EndAction::LoopTest: break;
        case EndAction::PowerOff: {
            AdaptorState off{true};
            AdaptorPowerOff(w_, off);
            s_.outbox.Post(ScanEvent::AdaptorOff);
            s_.outbox.Post(ScanEvent::Bell);
            break;
        }
    }
    return false;
}

void ScnThread::Results() {
    if (s_.controls.resetCounters.exchange(false)) ResetScanCounters(st_.Counters);
    st_.ResultText = ResultText(st_.Counters);
    d_.LbaOut = st_.CurLba + st_.BlockSize;
    w_.log->AddLogLine(ResultsLine(st_.Counters), false, kLogStep);
    if (d_.SpeedLed == " sensing") d_.SpeedLed = " ?";
    s_.Timer().Stop();
    s_.coord.flags.ScanWaitArmed = false;
    s_.coord.flags.ScanActive = false;
    PublishDisplay();
    Finish(false);
}

void ScnThread::Finish(bool loopPassDue) {
    s_.coord.flags.ScanThreadAlive = false;
    if (loopPassDue) s_.outbox.Post(ScanEvent::LoopPassDue);
    s_.outbox.Post(ScanEvent::WorkerEnded);
    s_.coord.WorkerFinished(true);
    MarkEnded();
}

}  // namespace kvl
