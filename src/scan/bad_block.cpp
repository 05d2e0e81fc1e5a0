// The bad-block procedures of the scan worker: the error line and letter, the sector probe
// ("Defectoscop"), the remap of the first unreadable sector and the erase of the block.
#include "ata/task_file.h"
#include "scan/scan_session.h"
#include "scan/scan_worker.h"

namespace kvl {

namespace {
constexpr uint8_t kReadSectors = 0x20, kWriteSectors = 0x30, kReadVerify = 0x40;
}  // namespace

void ScnThread::HandleBadBlock() {
    st_.FastBlock = false;
    const BadBlockRecord seen{st_.CurLba, st_.BlockSize, 'T', st_.BlockError};
    if (!st_.DefectoscopeOn) {
        s_.graph.ErrorMark();
        if (boxes_.Err) {
            w_.log->AddLogLine("Block " + std::to_string(st_.CurLba) + ErrorText(st_.BlockError), false, kLogError);
        }
        st_.Counters.ErrorCount += 1;
    }
    st_.BlockClass = ErrorLetter(st_.BlockError);
    switch (action_) {
        case BadBlockAction::Ignore:
            if (st_.DefectoscopeOn) SectorProbe();
            break;
        case BadBlockAction::Remap: Remap(); break;
        case BadBlockAction::Erase: Erase(); break;
        case BadBlockAction::Restore: break;
    }
    d_.DftMeter = 0;
    BadBlockRecord r = seen;
    r.letter = st_.BlockClass;
    s_.badBlocks.Add(r);
}

void ScnThread::SectorProbe() {
    st_.MapScrambled = true;
    // The block's command still hangs: the reset ends it, so the probe's first sector is judged
    // by its own read, not by the wait for a command that named the whole block.
    bool afterReset = st_.BlockTimedOut;
    if (afterReset) SoftReset(w_);
    for (uint32_t i = 0; i < st_.BlockSize; ++i) {
        const int64_t n = st_.CurLba + i;
        d_.DftMeter = static_cast<int>(i);
        d_.LbaOut = n;
        if (InnerBreak()) return;
        int32_t w = WaitNotBusy(w_);
        bool failed = false;
        if (w == -1) {
            st_.BlockError = 0;
            failed = true;
            // The drive still hangs on the block's command: without a reset every later command
            // would time out as well, one sector further each block, to the end of the drive.
            SoftReset(w_);
        } else {
            // The first read after the reset may be slow only because the heads come back from
            // it: an answer that is merely slow is taken once more.
            for (int tries = afterReset ? 2 : 1; tries > 0; --tries) {
                if (!Issue(kReadSectors, 1, n)) return;
                w = WaitNotBusy(w_);
                if (w != -1 && WaitDrq(w_)) {
                    ReadSectorData(w_);
                    st_.BlockError = ReadErrorIfAny(w_);
                } else {
                    // The drive's error is taken before the reset clears it: a sector that failed
                    // without a data phase is reported with its error, not passed as good.
                    st_.BlockError = w != -1 ? ReadErrorIfAny(w_) : 0;
                    SoftReset(w_);
                }
                failed = w == -1 || w > static_cast<int32_t>(st_.TimeoutMs / 2) || st_.BlockError != 0;
                if (!failed || w == -1 || st_.BlockError != 0) break;
            }
            afterReset = false;
        }
        if (!failed) continue;
        if (ChannelCutOff(w_)) return;  // released by Break: nothing read since was the drive's
        if (st_.BlockError == 0) {
            w_.log->AddLogLine("Sector " + std::to_string(n) + ": timeout " + std::to_string(w) + " ms", false, kLogError);
        } else {
            w_.log->AddLogLine("Sector " + std::to_string(n) + ": " + ErrorText(st_.BlockError), false, kLogError);
        }
        WaitNotBusy(w_);
        st_.BlockClass = 'N';
        st_.Counters.ErrorCount += 1;
        st_.CurLba = st_.CurLba + i + 1 - st_.BlockSize;
        w_.clock->SleepMs(700);
        WaitNotBusy(w_);
        return;
    }
}

void ScnThread::Remap() {
    st_.MapScrambled = true;
    for (uint32_t i = 0; i < st_.BlockSize; ++i) {
        const int64_t n = st_.CurLba + i;
        d_.DftMeter = static_cast<int>(i);
        d_.LbaOut = n;
        if (InnerBreak()) return;
        const CommandResult read = ReadSector(w_, n);
        if (read) continue;
        if (read.transport == Transport::Broken) return;
        if (read.transport == Transport::Refused) return NoteRefusal(kReadSectors, 1, n);
        const std::string head = "LBA " + std::to_string(n);
        w_.log->AddLogLine(head + " try REMAR...", true, kLogPlain);
        st_.BlockClass = 'R';
        // The sector is rewritten with whatever the failed read left in the buffer.
        const CommandResult written = WriteSectorVerified(w_, n);
        if (written.transport == Transport::Refused) return NoteRefusal(kWriteSectors, 1, n);
        if (written.transport != Transport::Broken) s_.repairs.Add({n, 1, BadBlockAction::Remap, bool(written)});
        if (written) {
            w_.log->AddLogLine(head + " try REMAP... complete", true, kLogOk);
        } else if (written.transport != Transport::Broken) {
            w_.log->AddLogLine(head + " try REMAP... Error", true, kLogError);
        }
        st_.CurLba = st_.CurLba + i + 1 - st_.BlockSize;
        return;
    }
}

void ScnThread::Erase() {
    const std::string head = "Block " + std::to_string(st_.CurLba) + " try Erase...";
    w_.log->AddLogLine(head, true, kLogError);
    for (uint32_t i = 0; i < st_.BlockSize; ++i) {
        const int64_t n = st_.CurLba + i;
        d_.DftMeter = static_cast<int>(i);
        d_.LbaOut = n;
        if (InnerBreak()) return;
        ClearSectorBuf(w_);
        if (WaitNotBusy(w_) != -1) {
            if (!Issue(kWriteSectors, 1, n)) return;
            if (WaitNotBusy(w_) != -1 && WaitDrq(w_)) WriteSectorData(w_);
        }
        WaitNotBusy(w_);
        st_.BlockClass = 'W';
    }
    if (!Issue(kReadVerify, st_.BlockSize, st_.CurLba)) return;
    const bool verified = WaitNotBusy(w_) != -1 && ReadErrorIfAny(w_) == 0;
    if (ChannelCutOff(w_)) return;  // released by Break: the outcome is not the drive's
    s_.repairs.Add({st_.CurLba, st_.BlockSize, BadBlockAction::Erase, verified});
    if (verified) {
        w_.log->AddLogLine(head + " complete", true, kLogStep);
    } else {
        st_.BlockClass = 'x';
        w_.log->AddLogLine(head + " Fail", true, kLogError);
    }
}

}  // namespace kvl
