/*
 * Emulates an ATA task file in front of a disk reached through ATA PASS-THROUGH. Register writes
 * are latched with their previous byte. A Command write builds an AtaCommand from them and sends
 * it through `pt_`, and the answer is put back into the registers. For PIO data-in, the data go
 * into a page-aligned buffer that the Data register drains. Data-out collects the program's Data
 * writes in the same buffer and sends the command when it is full, while SECURITY ERASE UNIT runs
 * on an async task that keeps every access at BSY.
 */
#include "ata/pass_through_port_space.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ata/ata_bits.h"
#include "ata/virtual_clock.h"

namespace kvl {

namespace {
constexpr size_t kAlign = 4096;  // page-aligned buffers go to the device without a bounce copy
// DRDY and DSC: the idle Status after a reset, and the base of the DRQ status during a data-out
// phase.
constexpr uint8_t kDrdyDsc = 0x50;
constexpr uint8_t kIdentify = 0xEC;
constexpr uint8_t kEraseUnit = 0xF4;

// The erase's request may take twice the drive's own estimate and half an hour more; a drive
// that gives none (or "more than 508 minutes") gets two days.
uint32_t EraseTimeoutMs(uint16_t timeWord) {
    constexpr uint64_t kMinute = 60000, kUnknown = 48 * 60 * kMinute;
    const uint64_t minutes = uint64_t{timeWord} * 2;
    // The word counts 2-minute units. Example: 10 gives 20 minutes and a 70-minute limit,
    // 4,200,000 ms. A word above FFh can overflow 32 bits, e.g. FFFFh, and is clamped to the
    // uint32 maximum.
    const uint64_t ms = timeWord == 0 || timeWord == 0xFF ? kUnknown : (2 * minutes + 30) * kMinute;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

// The DMA form of a PIO read or write of sectors, or 0.
uint8_t DmaForm(uint8_t command) {
    // READ SECTORS/MULTIPLE (28-bit and EXT) map to READ DMA or READ DMA EXT, and the WRITE forms
    // to WRITE DMA or WRITE DMA EXT; every other opcode keeps its PIO form.
    switch (command) {
        case 0x20: case 0xC4: return 0xC8;
        case 0x24: case 0x29: return 0x25;
        case 0x30: case 0xC5: return 0xCA;
        case 0x34: case 0x39: return 0x35;
        default: return 0;
    }
}
}  // namespace

PassThroughPortSpace::PassThroughPortSpace(ScsiTransport& transport, Clock& clock, Setup setup, EventLog* log,
                                           BreakState* brk)
    : pt_(transport, setup.timeoutMs), clock_(clock), setup_(std::move(setup)), log_(log), brk_(brk) {
    // Count and LBA Low start at 01h, the values Reset also sets.
    count_.cur = 0x01;
    lbaLow_.cur = 0x01;
    // On a virtual clock each access spins at least one bus cycle (the larger of the access cost
    // and 1 µs), so polling loops advance virtual time. Any other clock leaves `busTicks_` at
    // zero.
    if (auto* v = dynamic_cast<VirtualClock*>(&clock_)) busTicks_ = std::max(v->AccessCost(), v->TicksFromMicros(1.0));
}

namespace {
// Page-aligned buffers for the kernel's direct transfers.
void* AlignedAlloc(size_t align, size_t size) {
#ifdef _WIN32
    return _aligned_malloc(size, align);
#else
    // std::aligned_alloc needs a size that is a multiple of the alignment; Reserve always rounds
    // up to whole pages.
    return std::aligned_alloc(align, size);
#endif
}
void AlignedFree(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

// The erase thread works on its own copy of the data, so freeing `buf_` here does not touch it.
// The std::async future destroyed afterwards waits for that thread.
PassThroughPortSpace::~PassThroughPortSpace() { AlignedFree(buf_); }

// While `failed_` is set every access is inert. The first check after the break has been cleared
// resets `failed_` (mutable for this const check) and lets the device be tried again. Without
// `brk_`, a failure never clears.
bool PassThroughPortSpace::CutOff() const {
    if (!failed_.load()) return false;
    // The next operation starts by clearing the break: it may try the device again.
    if (brk_ && !brk_->BreakRequested.load()) {
        failed_ = false;
        return false;
    }
    return true;
}

// Drops any data phase in progress; Status stays as it was.
void PassThroughPortSpace::Fail(const std::string& why) {
    lastFailure_ = setup_.name + ": " + why;
    failures_ += 1;
    failed_ = true;
    if (brk_) brk_->BreakRequested = true;
    if (log_) log_->AddLogLine(lastFailure_, false, kLogError);
    phase_ = Phase::Idle;
}

// Grows only, in whole pages: 512 bytes reserve 4096, 5000 reserve 8192. A failed allocation keeps
// the old buffer and capacity.
bool PassThroughPortSpace::Reserve(size_t bytes) {
    if (bytes <= capacity_) return true;
    const size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
    void* p = AlignedAlloc(kAlign, size);
    if (!p) return false;
    AlignedFree(buf_);
    buf_ = static_cast<uint8_t*>(p);
    capacity_ = size;
    return true;
}

// Features and Device Control are not touched; the previous bytes of Count and LBA Low are
// cleared.
void PassThroughPortSpace::Reset() {
    phase_ = Phase::Idle;
    status_ = kDrdyDsc;
    error_ = 0x01;
    count_ = {0x01, 0x00};
    lbaLow_ = {0x01, 0x00};
    lbaMid_ = {};
    lbaHigh_ = {};
    device_ = 0x00;
}

// ---- registers

uint8_t PassThroughPortSpace::In8(uint16_t port) {
    // Even a cut-off or busy read costs a bus cycle.
    Tick();
    if (CutOff()) return 0;
    // A busy drive shows its Status in every command-block register.
    if (LongCommandRunning()) return port == setup_.ctrl || (port > setup_.base && port <= setup_.base + 7) ? ata::kBsy : 0;
    // With HOB set, Count and LBA read back their previous byte, the high-order half of a 48-bit
    // value.
    const bool hob = (devCtl_ & ata::kHob) != 0;
    auto pick = [hob](const Reg& r) { return hob ? r.prev : r.cur; };
    if (port == setup_.ctrl) return status_;
    switch (port - setup_.base) {
        case 0: {
            uint8_t b = 0;
            ReadData(&b, 1);
            return b;
        }
        case 1: return error_;
        case 2: return pick(count_);
        case 3: return pick(lbaLow_);
        case 4: return pick(lbaMid_);
        case 5: return pick(lbaHigh_);
        case 6: return device_;
        case 7: return status_;
        // Ports below the base give a negative difference and land here too.
        default: return 0xFF;
    }
}

void PassThroughPortSpace::Out8(uint16_t port, uint8_t v) {
    Tick();
    if (CutOff() || LongCommandRunning()) return;
    if (port == setup_.ctrl) {
        // This is computed before `devCtl_` is overwritten, so it is true only for a write that
        // clears SRST after it was set.
        const bool releasing = (devCtl_ & ata::kSrst) != 0 && (v & ata::kSrst) == 0;
        devCtl_ = v;
        // While SRST is set the channel shows BSY and any data phase is dropped; nothing is sent
        // to the device.
        if (v & ata::kSrst) {
            phase_ = Phase::Idle;
            status_ = ata::kBsy;
        } else if (releasing) {
            // The device cannot be reset through the request; the channel starts afresh.
            Reset();
        }
        return;
    }
    switch (port - setup_.base) {
        case 0: WriteData(&v, 1); return;
        case 1: features_.Write(v); break;
        case 2: count_.Write(v); break;
        case 3: lbaLow_.Write(v); break;
        case 4: lbaMid_.Write(v); break;
        case 5: lbaHigh_.Write(v); break;
        case 6: device_ = v; return;
        case 7: WriteCommand(v); return;
        default: return;
    }
    // Only the latched registers (Features, Count, LBA) reach this line; Data, Device and Command
    // writes return earlier.
    devCtl_ = static_cast<uint8_t>(devCtl_ & ~ata::kHob);  // a register write ends the read-back
}

uint16_t PassThroughPortSpace::In16(uint16_t port) {
    // Register ports are 8 bits wide, so the upper byte reads FFh; Status 50h reads FF50h.
    if (!IsData(port)) return static_cast<uint16_t>(In8(port) | 0xFF00);
    uint16_t w = 0;
    if (!CutOff()) ReadData(&w, 2);
    return w;
}

uint32_t PassThroughPortSpace::In32(uint16_t port) {
    if (!IsData(port)) return In8(port) | 0xFFFFFF00u;
    uint32_t d = 0;
    if (!CutOff()) ReadData(&d, 4);
    return d;
}

void PassThroughPortSpace::Out16(uint16_t port, uint16_t v) {
    // A wide write to a register port keeps only its low byte.
    if (!IsData(port)) return Out8(port, static_cast<uint8_t>(v));
    if (!CutOff()) WriteData(&v, 2);
}

void PassThroughPortSpace::Out32(uint16_t port, uint32_t v) {
    if (!IsData(port)) return Out8(port, static_cast<uint8_t>(v));
    if (!CutOff()) WriteData(&v, 4);
}

void PassThroughPortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    // A register port or a cut-off channel falls back to one access per element, each answering as
    // the single access would. The Data port moves the whole block in one copy.
    if (!IsData(port) || CutOff()) {
        for (size_t i = 0; i < count; ++i) dst[i] = In16(port);
        return;
    }
    ReadData(dst, count * 2);
}

void PassThroughPortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    if (!IsData(port) || CutOff()) {
        for (size_t i = 0; i < count; ++i) dst[i] = In32(port);
        return;
    }
    ReadData(dst, count * 4);
}

void PassThroughPortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    if (!IsData(port) || CutOff()) {
        for (size_t i = 0; i < count; ++i) Out16(port, src[i]);
        return;
    }
    WriteData(src, count * 2);
}

void PassThroughPortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    if (!IsData(port) || CutOff()) {
        for (size_t i = 0; i < count; ++i) Out32(port, src[i]);
        return;
    }
    WriteData(src, count * 4);
}

void PassThroughPortSpace::InDiscard32(uint16_t port, size_t count) {
    // On the Data port, count*4 bytes of the data-in phase are consumed without being copied.
    if (!IsData(port) || CutOff()) return PortSpace::InDiscard32(port, count);
    ReadData(nullptr, count * 4);
}

void PassThroughPortSpace::OutZeros32(uint16_t port, size_t count) {
    if (!IsData(port) || CutOff()) return PortSpace::OutZeros32(port, count);
    WriteData(nullptr, count * 4);
}

// ---- the data phase

void PassThroughPortSpace::ReadData(void* dst, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    // `n` is 0 outside a data-in phase or while the erase is out. Example: 600 bytes asked with
    // 512 left copies 512 and zeroes the other 88.
    const size_t n = phase_ == Phase::DataIn && !LongCommandRunning() ? std::min(bytes, length_ - pos_) : 0;
    if (out) {
        if (n != 0) std::memcpy(out, buf_ + pos_, n);
        std::memset(out + n, 0, bytes - n);  // no data offered: the bus reads nothing
    }
    pos_ += n;
    // Draining the last byte ends the phase, and Status becomes the device's end status without
    // DRQ.
    if (phase_ == Phase::DataIn && pos_ >= length_) {
        phase_ = Phase::Idle;
        status_ = endStatus_;
    }
}

void PassThroughPortSpace::WriteData(const void* src, size_t bytes) {
    // Writes outside a data-out phase are dropped, as are bytes past the data phase. The command
    // is sent as soon as the last byte arrives.
    if (phase_ != Phase::DataOut || LongCommandRunning()) return;
    const size_t n = std::min(bytes, length_ - pos_);
    if (src) {
        std::memcpy(buf_ + pos_, src, n);
    } else {
        std::memset(buf_ + pos_, 0, n);
    }
    pos_ += n;
    if (pos_ >= length_) Execute();
}

// ---- commands

void PassThroughPortSpace::WriteCommand(uint8_t command) {
    // A new command clears the previous one's time and refusal flag and abandons its data phase.
    commandTicks_ = 0;
    notPassedOn_ = false;
    phase_ = Phase::Idle;
    AtaCommand& c = pending_;
    c = AtaCommand::Raw(features_.cur, count_.cur, lbaLow_.cur, lbaMid_.cur, lbaHigh_.cur,
                        static_cast<uint8_t>(device_ & ~0x10), command);
    shape_ = ShapeOf(command, features_.cur);
    c.ext = shape_.ext;
    if (c.ext) {
        c.prevFeatures = features_.prev;
        c.prevCount = count_.prev;
        c.prevLbaLow = lbaLow_.prev;
        c.prevLbaMid = lbaMid_.prev;
        c.prevLbaHigh = lbaHigh_.prev;
    }
    c.direction = shape_.direction;
    uint32_t sectors = 0;
    if (shape_.direction != DataDirection::None) {
        const uint32_t n = c.ext ? uint32_t{c.count} | uint32_t{c.prevCount} << 8 : c.count;
        // A 48-bit count of 0 means 65536 sectors and a 28-bit count of 0 means 256. Shapes marked
        // oneSector always move one sector.
        sectors = shape_.oneSector ? 1 : n != 0 ? n : c.ext ? 65536 : 256;
    }
    c.sectors = sectors;
    sentCommand_ = command;
    sentProtocol_ = shape_.protocol;
    // Only the opcode and protocol sent change. `shape_` keeps the PIO protocol, so the program
    // still moves the data through the Data register.
    if (setup_.dataByDma && driveDoesDma_) {
        if (const uint8_t dma = DmaForm(command); dma != 0) {
            sentCommand_ = dma;
            sentProtocol_ = AtaProtocol::Dma;
        }
    }
    // Example: 256 sectors of 512 bytes give a 131072-byte data phase.
    length_ = size_t{sectors} * shape_.sectorBytes;
    pos_ = 0;
    if (!Reserve(length_)) return Fail("no memory for a data phase of " + std::to_string(sectors) + " sectors");
    if (shape_.protocol == AtaProtocol::Dma && shape_.direction == DataDirection::Out) {
        // Its data would come from host memory the task file does not reach.
        return Fail("a DMA write is not sent from the task file");
    }
    // Data-out waits with DRQ set for the program's data; WriteData calls Execute once the buffer
    // is full.
    if (shape_.protocol == AtaProtocol::PioOut) {
        phase_ = Phase::DataOut;
        status_ = kDrdyDsc | ata::kDrq;
        return;
    }
    Execute();
}

void PassThroughPortSpace::Execute() {
    phase_ = Phase::Idle;
    // The ticks around the request become `commandTicks_`, because the whole command runs inside
    // this one access.
    const uint64_t t0 = clock_.ReadTsc();
    AtaCommand sent = pending_;
    sent.command = sentCommand_;
    // SECURITY ERASE UNIT has no DMA form, so its opcode reaches this line unchanged and goes out
    // asynchronously.
    if (sent.command == kEraseUnit) return StartLongCommand(sent);
    const PassThroughAnswer a = pt_.Run(sent, sentProtocol_, buf_, length_);
    commandTicks_ = clock_.ReadTsc() - t0;
    Finish(a);
}

void PassThroughPortSpace::Finish(const PassThroughAnswer& a) {
    notPassedOn_ = a.commandRefused;
    // A request that did not reach the device leaves the registers as they were and cuts the
    // channel off.
    if (a.transport != Transport::Reached) return Fail(a.failure);
    // A successful IDENTIFY refreshes the drive's facts. Byte 99 is the high byte of word 49, so
    // its bit 0 is word 49 bit 8. Bytes 178 to 181 are words 89 and 90, little-endian.
    if (pending_.command == kIdentify && (a.status & ata::kErr) == 0 && a.dataBytes >= 100) {
        driveDoesDma_ = (buf_[98 + 1] & 0x01) != 0;  // word 49 bit 8
        if (a.dataBytes >= 182) {
            eraseTime_ = static_cast<uint16_t>(buf_[178] | buf_[179] << 8);
            enhancedEraseTime_ = static_cast<uint16_t>(buf_[180] | buf_[181] << 8);
        }
    }
    Present(a);
}

// The request runs on its own thread with its own copy of the data and of the pass-through's
// state, so nothing here is shared with it but the transport.
void PassThroughPortSpace::StartLongCommand(const AtaCommand& sent) {
    // Bit 1 of the first data byte selects the enhanced erase time. With no data, the normal erase
    // time applies.
    const bool enhanced = length_ != 0 && (buf_[0] & 0x02) != 0;  // the block's control word, bit 1
    longTimeoutMs_ = EraseTimeoutMs(enhanced ? enhancedEraseTime_ : eraseTime_);
    AtaPassThrough pt = pt_;
    // Only the copy carries the long time-out; `pt_` keeps its own.
    pt.SetTimeoutMs(longTimeoutMs_);
    std::vector<uint8_t> data(buf_, buf_ + length_);
    longStart_ = clock_.ReadTsc();
    long_ = std::async(std::launch::async, [pt, sent, protocol = sentProtocol_, data = std::move(data)]() mutable {
        return pt.Run(sent, protocol, data.data(), data.size());
    });
    // From here on, LongCommandRunning gates every access until the answer is collected.
    status_ = ata::kBsy;
    // An answer that arrives within quickAnswerMs is collected here, so the program's next read
    // sees its registers rather than BSY.
    if (long_.wait_for(std::chrono::milliseconds(setup_.quickAnswerMs)) == std::future_status::ready) {
        LongCommandRunning();
    }
}

bool PassThroughPortSpace::LongCommandRunning() {
    if (!long_.valid()) return false;
    if (long_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    // get() makes the future invalid, so the answer is collected and presented exactly once, on
    // the polling thread.
    const PassThroughAnswer a = long_.get();
    commandTicks_ = clock_.ReadTsc() - longStart_;
    Finish(a);
    return false;
}

void PassThroughPortSpace::WaitLongCommand() {
    // With nothing out this returns at once; otherwise it blocks until the erase's request comes
    // back and then presents its answer.
    if (long_.valid()) long_.wait();
    LongCommandRunning();
}

void PassThroughPortSpace::Present(const PassThroughAnswer& a) {
    // Returned registers replace the task file, with the previous bytes only for a 48-bit answer.
    // Otherwise only Error comes from the answer and the rest stay as written. Features is never
    // changed.
    if (a.registers) {
        const AtaReturnedRegisters& r = a.regs;
        count_.cur = r.count;
        lbaLow_.cur = r.lbaLow;
        lbaMid_.cur = r.lbaMid;
        lbaHigh_.cur = r.lbaHigh;
        device_ = r.device;
        if (r.ext) {
            count_.prev = r.prevCount;
            lbaLow_.prev = r.prevLbaLow;
            lbaMid_.prev = r.prevLbaMid;
            lbaHigh_.prev = r.prevLbaHigh;
        }
        error_ = r.error;
    } else {
        error_ = a.error;
    }
    status_ = a.status;
    endStatus_ = a.status;
    const bool failed = (a.status & ata::kErr) != 0;
    // A successful PIO data-in offers only as many bytes as the device returned. Status gets DRQ
    // without BSY, and `endStatus_` is what ReadData restores after the last byte. A read sent as
    // DMA still has a PIO-in shape, so its data are drained here the same way.
    if (shape_.protocol == AtaProtocol::PioIn && !failed && a.dataBytes != 0) {
        length_ = std::min(length_, a.dataBytes);
        pos_ = 0;
        phase_ = Phase::DataIn;
        status_ = static_cast<uint8_t>((a.status | ata::kDrq) & ~ata::kBsy);
    }
}

}  // namespace kvl
