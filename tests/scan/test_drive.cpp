/*
 * Emulates an ATA drive on the task-file ports at 0x170..0x177, the control port 0x376 and an
 * adaptor register at 0x186, timed entirely by the virtual clock. A byte written to the command
 * register runs Exec. Exec decodes the LBA and count from the registers and their previous-value
 * copies, logs the command and sets busyUntil_. It then finishes at once (verify, IDENTIFY-less
 * controls, errors) or starts a data phase. Word reads and writes on the data port go through
 * GiveWord and TakeWord, which use NextSector to step from sector to sector. Status reads BSY
 * until the clock passes busyUntil_, or forever once a hang sector is met, until a soft reset
 * through bit 0x04 of the control port.
 */
#include "test_drive.h"

namespace kvl::test {

namespace {
constexpr uint8_t kBsy = 0x80, kDrdy = 0x40, kDsc = 0x10, kDrq = 0x08, kErr = 0x01;
constexpr uint16_t kBase = 0x170, kCtrl = 0x376;
}  // namespace

// Builds the IDENTIFY words. Words 60-61 hold the capacity capped at 0x0FFFFFFF, so 300000000
// sectors shows as 0x0FFFFFFF there. Words 83 and 100-103 announce the full 48-bit count only when
// lba48 is set.
TestDrive::TestDrive(VirtualClock& clock, int64_t sectors, bool lba48) : clock_(clock), sectors_(sectors), lba48_(lba48) {
    identify_[49] = 0x0200;  // LBA
    identify_[53] = 0x0004;
    identify_[88] = 0x003F | 0x2000;  // UDMA 5 selected
    const int64_t s28 = sectors < 0x0FFFFFFF ? sectors : 0x0FFFFFFF;
    identify_[60] = static_cast<uint16_t>(s28);
    identify_[61] = static_cast<uint16_t>(s28 >> 16);
    if (lba48) {
        identify_[83] = 0x0400;
        for (int i = 0; i < 4; ++i) identify_[100 + i] = static_cast<uint16_t>(sectors >> (16 * i));
    }
}

uint64_t TestDrive::Ticks100us(uint64_t n) const { return clock_.TicksFromMicros(100.0) * n; }

// A hung drive moves the clock 1 µs on every status read, so a poll waiting on a time-out reaches
// it in a bounded number of reads.
uint8_t TestDrive::Status() {
    if (hung_) {
        clock_.Advance(clock_.TicksFromMicros(1.0));  // waits on a hung drive end in few reads
        return kBsy;
    }
    if (clock_.ReadTsc() < busyUntil_) return kBsy;
    return status_;
}

// Ends the command with ERR and the given error bits and cancels any data phase. Callers that need
// the failing LBA set it afterwards.
void TestDrive::Fail(uint8_t err) {
    error_ = err;
    status_ = kDrdy | kDsc | kErr;
    dataIn_ = dataOut_ = false;
}

uint8_t TestDrive::In8(uint16_t port) {
    clock_.OnPortAccess();
    if (port == kBase + 0x16) return adaptor;
    if (port == kBase + 7 || port == kCtrl) return Status();
    switch (port - kBase) {
        case 1: return error_;
        // With echo off the count and low LBA registers read back 0xFF, whatever was written.
        case 2: return echo ? count_ : 0xFF;
        case 3: return echo ? lbaLow_ : 0xFF;
        case 4: return lbaMid_;
        case 5: return lbaHigh_;
        case 6: return device_;
        default: return 0xFF;
    }
}

void TestDrive::Out8(uint16_t port, uint8_t v) {
    clock_.OnPortAccess();
    if (port == kBase + 0x16) {
        adaptor = v;
        return;
    }
    // On the control port only the soft reset bit (0x04) acts: it clears a hang, busy time and
    // data phase, and sets the error register to 0x01.
    if (port == kCtrl) {
        if (v & 0x04) {
            hung_ = false;
            busyUntil_ = 0;
            dataIn_ = dataOut_ = false;
            status_ = kDrdy | kDsc;
            error_ = 0x01;
            ++resets;
        }
        return;
    }
    switch (port - kBase) {
        case 1: feat_ = v; break;
        // Each write keeps the previous value as the HOB byte, so writing 0x01 then 0x00 to the
        // count gives a 48-bit count of 0x0100 = 256.
        case 2: hobCount_ = count_; count_ = v; break;
        case 3: hobLow_ = lbaLow_; lbaLow_ = v; break;
        case 4: hobMid_ = lbaMid_; lbaMid_ = v; break;
        case 5: hobHigh_ = lbaHigh_; lbaHigh_ = v; break;
        case 6: device_ = v; break;
        case 7: Exec(v); break;
        default: break;
    }
}

void TestDrive::Exec(uint8_t cmd) {
    // While hung the command is dropped without being logged.
    if (hung_) return;  // a busy drive takes no command
    const bool ext = cmd == 0x24 || cmd == 0x34 || cmd == 0x42;
    int64_t lba;
    uint32_t count;
    if (ext) {
        lba = int64_t{lbaLow_} | int64_t{lbaMid_} << 8 | int64_t{lbaHigh_} << 16 | int64_t{hobLow_} << 24 |
              int64_t{hobMid_} << 32 | int64_t{hobHigh_} << 40;
        count = uint32_t{count_} | uint32_t{hobCount_} << 8;
        // A count of 0 stands for 65536 sectors in 48-bit commands and 256 in 28-bit ones.
        if (count == 0) count = 65536;
    } else {
        // A 28-bit address takes its top four bits from the low nibble of the device register.
        lba = int64_t{lbaLow_} | int64_t{lbaMid_} << 8 | int64_t{lbaHigh_} << 16 | int64_t{device_ & 0x0F} << 24;
        count = count_ == 0 ? 256 : count_;
    }
    // Every accepted opcode is logged before any check, so refused and failing commands still
    // appear in `commands`.
    commands.push_back({cmd, lba, count});
    opcode_ = cmd;
    error_ = 0;
    status_ = kDrdy | kDsc;
    dataIn_ = dataOut_ = false;
    const uint64_t now = clock_.ReadTsc();
    busyUntil_ = now + Ticks100us(baseBusy100us);
    if (abortAll) {
        Fail(0x04);
        return;
    }
    switch (cmd) {
        case 0xEC:
            dataIn_ = true;
            words_ = 0;
            wordsPerSector_ = 256;
            left_ = 1;
            status_ = kDrdy | kDsc | kDrq;
            return;
        case 0x10: ++recalibrates; return;
        case 0xE0: ++standbys; return;
        case 0x20: case 0x24: case 0x30: case 0x34: case 0x40: case 0x42: case 0x32: break;
        // Any opcode not listed ends with ABRT (0x04) after its busy time.
        default: Fail(0x04); return;
    }
    // A range past the end, or a 48-bit command on a 28-bit drive, fails with IDNF (0x10). For
    // example, LBA 99900 with count 256 on a 100000-sector drive gives 100156 > 100000.
    if (lba + count > sectors_ || (ext && !lba48_)) {
        Fail(0x10);
        return;
    }
    curLba_ = lba;
    // WRITE LONG (0x32) moves a single sector, whatever the count.
    left_ = cmd == 0x32 ? 1 : count;
    if (cmd == 0x40 || cmd == 0x42) {
        // Verify: the whole range at once; the first defect ends it.
        uint64_t extra = 0;
        for (int64_t s = lba; s < lba + count; ++s) {
            if (auto it = slow100us.find(s); it != slow100us.end()) extra += it->second;
            if (hang.count(s)) {
                hung_ = true;
                return;
            }
            if (unc.count(s) || idnf.count(s)) {
                // Only the slow time met before the defect is added. The LBA registers then name
                // the defective sector.
                busyUntil_ += Ticks100us(extra);
                Fail(unc.count(s) ? 0x40 : 0x10);
                SetLba(s);
                return;
            }
        }
        busyUntil_ += Ticks100us(extra);
        return;
    }
    NextSector();
}

void TestDrive::SetLba(int64_t s) {
    lbaLow_ = static_cast<uint8_t>(s);
    lbaMid_ = static_cast<uint8_t>(s >> 8);
    lbaHigh_ = static_cast<uint8_t>(s >> 16);
}

// Readies the data phase of the sector at curLba_.
void TestDrive::NextSector() {
    const int64_t s = curLba_;
    if (auto it = slow100us.find(s); it != slow100us.end()) busyUntil_ += Ticks100us(it->second);
    if (hang.count(s)) {
        hung_ = true;
        return;
    }
    const bool reading = opcode_ == 0x20 || opcode_ == 0x24;
    if (idnf.count(s)) {
        Fail(0x10);
        SetLba(s);
        return;
    }
    words_ = 0;
    // The uncorrected read still hands over its data, with ERR already set. Setting left_ to 1
    // ends the command after this sector.
    if (reading && unc.count(s)) {
        // The uncorrected data comes with the error; the command ends after this sector.
        error_ = 0x40;
        SetLba(s);
        left_ = 1;
        wordsPerSector_ = 256;
        dataIn_ = true;
        status_ = kDrdy | kDsc | kDrq | kErr;
        return;
    }
    // A WRITE LONG sector takes 260 words instead of 256.
    wordsPerSector_ = opcode_ == 0x32 ? 260 : 256;
    if (reading) {
        dataIn_ = true;
    } else {
        dataOut_ = true;
    }
    status_ = kDrdy | kDsc | kDrq;
}

void TestDrive::GiveWord() {
    // Words taken while no data-in phase is open or the drive is busy are ignored, and the
    // counters do not move.
    if (!dataIn_ || Status() & kBsy) return;
    if (++words_ < wordsPerSector_) return;
    dataIn_ = false;
    status_ = static_cast<uint8_t>(kDrdy | kDsc | (error_ ? kErr : 0));
    if (--left_ == 0) return;
    ++curLba_;
    NextSector();
}

void TestDrive::TakeWord() {
    if (!dataOut_ || Status() & kBsy) return;
    if (++words_ < wordsPerSector_) return;
    dataOut_ = false;
    status_ = kDrdy | kDsc;
    // WRITE LONG makes the sector unreadable.
    if (opcode_ == 0x32) {
        unc.insert(curLba_);
        longWritten.push_back(curLba_);
    } else {
        // Rewriting an unreadable sector mends it and counts a reallocation, unless the sector is
        // in `stuck`.
        if (!stuck.count(curLba_) && unc.erase(curLba_)) ++reallocated;
        written.push_back(curLba_);
    }
    if (--left_ == 0) return;
    ++curLba_;
    NextSector();
}

uint16_t TestDrive::In16(uint16_t port) {
    clock_.OnPortAccess();
    if (port != kBase) return 0xFFFF;
    // The word is taken before GiveWord advances words_. Data outside IDENTIFY reads as zeros.
    const uint16_t w = opcode_ == 0xEC && words_ < 256 ? identify_[words_] : 0;
    GiveWord();
    return w;
}

// Two 16-bit transfers, the first giving the low half.
uint32_t TestDrive::In32(uint16_t port) {
    const uint16_t lo = In16(port);
    const uint16_t hi = In16(port);
    return uint32_t{lo} | uint32_t{hi} << 16;
}

// The written value is discarded. Only the count of words moves the data phase.
void TestDrive::Out16(uint16_t port, uint16_t) {
    clock_.OnPortAccess();
    if (port == kBase) TakeWord();
}

void TestDrive::Out32(uint16_t port, uint32_t v) {
    Out16(port, static_cast<uint16_t>(v));
    Out16(port, static_cast<uint16_t>(v >> 16));
}

}  // namespace kvl::test
