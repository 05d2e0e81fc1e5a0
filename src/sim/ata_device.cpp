/*
 * Simulates an ATA drive behind the register interface. Each command or reset sets BSY, a tick for
 * it to end (busyUntil_) and the status to show afterwards (afterBusy_). Settle swaps them in
 * lazily whenever status or data is touched, once the clock has passed that tick. WriteCommand
 * runs a command through its row in the command table: faults are injected first, then unsupported
 * or locked commands are refused, then the row's start handler runs. Data moves through buffer_ in
 * PIO phases, and the row's block handler runs when a block is used up. Reset and power-on bring
 * the registers and volatile settings back.
 */
#include "sim/ata_device.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sim/command_table.h"
#include "sim/smart_sectors.h"

namespace kvl {

namespace {
// As busyUntil_, this keeps BSY set at every clock reading; only a reset or power-on clears it.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr uint8_t kReady = ata::kDrdy | ata::kDsc;
}  // namespace

// The drive starts ready at once, with no spin-up wait, and with the reset signature in its
// registers.
AtaDevice::AtaDevice(const DriveProfile& p, Clock& clock, double ticksPerUs)
    : profile(p), media(p), mech(p.timing, p.nativeMaxLba, ticksPerUs), clock_(clock) {
    hpa.max = p.maxLba;
    hpa.permanent = p.maxLba;
    // The native maximum is never below the reported maximum.
    hpa.native = std::max(p.nativeMaxLba, p.maxLba);
    sec.supported = p.security.supported;
    sec.enabled = p.security.enabled;
    sec.locked = p.security.locked;
    sec.frozen = p.security.frozen;
    sec.levelMax = p.security.levelMax;
    sec.user = p.security.userPassword;
    sec.master = p.security.masterPassword;
    smartEnabled = p.smart.supported && p.smart.enabled;
    attributes = p.smart.attributes;
    writeCache = p.writeCache;
    lookAhead = p.lookAhead;
    // A level of 0 stands for a feature the profile does not have.
    aamLevel = p.aam ? p.aamLevel : 0;
    apmLevel = p.apm ? p.apmLevel : 0;
    udmaSelected = p.udmaSelected;
    mech.SetAcousticLevel(aamLevel);
    smartLive = std::make_unique<SmartLive>(*this);
    identifyInitial = LiveFields(*this);
    ResetSignature();
    r.status = kReady;
}

AtaDevice::~AtaDevice() = default;

// ---- Status protocol.

void AtaDevice::Settle() {
    // During a software reset BSY holds whatever the time. For example, with busyUntil_ at 1000, a
    // read at tick 999 still shows BSY and a read at tick 1000 shows afterBusy_.
    if ((r.status & ata::kBsy) == 0 || inReset_) return;
    if (clock_.ReadTsc() < busyUntil_) return;
    r.status = afterBusy_;
}

uint8_t AtaDevice::Status() {
    Settle();
    return r.status;
}

uint64_t AtaDevice::BusyEndsAt() {
    if ((Status() & ata::kBsy) == 0) return 0;
    // After Hang, busyUntil_ is kForever too, so that case also reports no end.
    return inReset_ ? kForever : busyUntil_;
}

void AtaDevice::Complete(uint64_t at) {
    phase_ = DataPhase::None;
    // While busy only BSY shows; afterBusy_ decides what appears once the time passes.
    r.status = ata::kBsy;
    busyUntil_ = at;
    afterBusy_ = kReady;
}

void AtaDevice::Fail(uint64_t at, uint8_t error) {
    phase_ = DataPhase::None;
    r.error = error;
    r.status = ata::kBsy;
    busyUntil_ = at;
    afterBusy_ = kReady | ata::kErr;
}

void AtaDevice::Hang() {
    phase_ = DataPhase::None;
    r.status = ata::kBsy;
    // afterBusy_ is left unchanged, since it can never show.
    busyUntil_ = kForever;
}

void AtaDevice::DataIn(uint64_t readyAt, size_t words) {
    phase_ = DataPhase::PioIn;
    bufPos_ = 0;
    // A request larger than the buffer is cut to the buffer's size.
    bufLen_ = std::min(words, buffer_.size());
    r.status = ata::kBsy;
    busyUntil_ = readyAt;
    afterBusy_ = kReady | ata::kDrq;
}

void AtaDevice::DataOut(uint64_t readyAt, size_t words) {
    // Same timing and buffer set-up as a read; only the direction differs.
    DataIn(readyAt, words);
    phase_ = DataPhase::PioOut;
}

// ---- Registers.

void AtaDevice::WriteRegister(uint16_t offset, uint8_t v) {
    r.deviceControl &= static_cast<uint8_t>(~ata::kHob);  // any register write clears HOB
    switch (offset) {
        // Each write moves the old byte into its prev field, so two writes load the high then low
        // bytes of a 48-bit value. For example, count 01h then 00h gives prevCount 1 and count 0,
        // which reads as 256 sectors in an extended command.
        case 1: r.prevFeatures = r.features; r.features = v; break;
        case 2: r.prevCount = r.count; r.count = v; break;
        case 3: r.prevLbaLow = r.lbaLow; r.lbaLow = v; break;
        case 4: r.prevLbaMid = r.lbaMid; r.lbaMid = v; break;
        case 5: r.prevLbaHigh = r.lbaHigh; r.lbaHigh = v; break;
        case 6: r.device = v; break;
        default: break;
    }
}

uint8_t AtaDevice::ReadRegister(uint16_t offset) {
    // With HOB set, reads return the earlier-written bytes.
    const bool hob = (r.deviceControl & ata::kHob) != 0;
    switch (offset) {
        case 1: return r.error;
        case 2: return hob ? r.prevCount : r.count;
        case 3: return hob ? r.prevLbaLow : r.lbaLow;
        case 4: return hob ? r.prevLbaMid : r.lbaMid;
        case 5: return hob ? r.prevLbaHigh : r.lbaHigh;
        case 6: return r.device;
        default: return 0xFF;
    }
}

void AtaDevice::ResetSignature() {
    r.count = 0x01;
    r.lbaLow = 0x01;
    r.lbaMid = 0x00;
    r.lbaHigh = 0x00;
    // The prev bytes are cleared too, so HOB reads after a reset show zeros.
    r.prevCount = r.prevLbaLow = r.prevLbaMid = r.prevLbaHigh = 0;
    r.device = 0x00;
    r.error = 0x01;  // diagnostics passed
}

void AtaDevice::WriteDeviceControl(uint8_t v) {
    const bool srst = (v & ata::kSrst) != 0;
    const bool wasInReset = inReset_;
    r.deviceControl = v;
    // Only the edge from clear to set starts a reset; writing SRST again while in reset changes
    // nothing more.
    if (srst && !wasInReset) {
        // A software reset ends whatever runs, a hang included.
        if (logSent) sent.push_back(SentCommand{true, r, -1, 0});
        inReset_ = true;
        phase_ = DataPhase::None;
        r.status = ata::kBsy;
        busyUntil_ = kForever;
        sec.erasePrepared = false;
        previousCommand_ = 0;
        // Only a captive self-test is stopped by the reset.
        if (test.running && test.captive) {
            test.running = false;
            test.lastStatus = 0x20;  // interrupted by a reset
        }
    } else if (!srst && wasInReset) {
        inReset_ = false;
        ResetSignature();
        busyUntil_ = clock_.ReadTsc() + mech.Delay(profile.timing.resetMs * 1000);
        afterBusy_ = kReady;
        mech.ForgetStream();
    }
}

void AtaDevice::PowerOn() {
    inReset_ = false;
    phase_ = DataPhase::None;
    ResetSignature();
    r.features = r.prevFeatures = 0;
    r.deviceControl = 0;
    r.status = ata::kBsy;
    busyUntil_ = clock_.ReadTsc() + mech.Delay(profile.timing.spinUpMs * 1000);
    afterBusy_ = kReady;
    power = PowerMode::Active;
    previousCommand_ = 0;
    // Volatile settings go back to their power-on values.
    hpa.max = hpa.permanent;
    hpa.setThisPowerCycle = false;
    sec.locked = sec.enabled;
    // A drive locked by an enabled password is never frozen; otherwise the profile decides.
    sec.frozen = !sec.locked && profile.security.freezeAtPowerOn;
    sec.expired = false;
    sec.attemptsLeft = 5;
    sec.erasePrepared = false;
    test.running = false;
    writeCache = profile.writeCache;
    lookAhead = profile.lookAhead;
    udmaSelected = profile.udmaSelected;
    // AAM and APM levels return to the profile's values only when reverting is set.
    if (reverting) {
        aamLevel = profile.aam ? profile.aamLevel : 0;
        apmLevel = profile.apm ? profile.apmLevel : 0;
    }
    mech.SetAcousticLevel(aamLevel);
    mech.ForgetStream();
}

// ---- Data port.

void AtaDevice::ReadData(uint16_t* dst, size_t words) {
    Settle();
    size_t i = 0;
    while (i < words) {
        // Once no data phase is active, the rest of the request reads as zeros.
        if (phase_ != DataPhase::PioIn || (r.status & ata::kDrq) == 0) {
            std::fill(dst + i, dst + words, uint16_t{0});
            return;
        }
        const size_t n = std::min(words - i, bufLen_ - bufPos_);
        std::memcpy(dst + i, buffer_.data() + bufPos_, n * 2);
        bufPos_ += n;
        i += n;
        if (bufPos_ == bufLen_) {
            phase_ = DataPhase::None;
            // Ready is set before the block handler, so a handler that does nothing leaves the
            // drive ready. The Settle afterwards lets a status that is already due show at once.
            r.status = kReady;
            const CommandRow& row = Commands()[opcode_];
            if (row.block) row.block(*this);
            Settle();
        }
    }
}

void AtaDevice::WriteData(const uint16_t* src, size_t words) {
    Settle();
    size_t i = 0;
    while (i < words) {
        // Words written outside an active PIO-out phase are discarded.
        if (phase_ != DataPhase::PioOut || (r.status & ata::kDrq) == 0) return;
        const size_t n = std::min(words - i, bufLen_ - bufPos_);
        std::memcpy(buffer_.data() + bufPos_, src + i, n * 2);
        bufPos_ += n;
        i += n;
        if (bufPos_ == bufLen_) {
            phase_ = DataPhase::None;
            r.status = kReady;
            const CommandRow& row = Commands()[opcode_];
            if (row.block) row.block(*this);
            Settle();
        }
    }
}

// ---- The one execution path.

void AtaDevice::WriteCommand(uint8_t opcode) {
    r.deviceControl &= static_cast<uint8_t>(~ata::kHob);
    Settle();
    if (r.status & ata::kBsy) return;  // a busy drive ignores the command register
    phase_ = DataPhase::None;          // a new command ends an unfinished data phase
    r.command = opcode;
    r.error = 0;
    opcode_ = opcode;
    // The previous command and the ERASE PREPARE flag are taken before being overwritten. Any
    // return below the busy check therefore leaves this opcode as the previous command and the
    // flag cleared.
    const uint8_t previous = previousCommand_;
    const bool prepared = sec.erasePrepared;
    sec.erasePrepared = false;
    previousCommand_ = opcode;
    run = Running{};

    const CommandRow& row = Commands()[opcode];
    // Completion times that handlers and faults use start from now plus the command overhead.
    workStart_ = clock_.ReadTsc() + mech.Overhead();
    if (logSent) sent.push_back(Describe(row.flags));
    // An injected fault takes effect before any refusal check.
    if (Faulted(row.flags)) return;
    bool refused = row.start == nullptr;
    refused = refused || ((row.flags & cmd::kLba48) && !profile.lba48);
    refused = refused || ((row.flags & cmd::kSmart) && !profile.smart.supported);
    refused = refused || ((row.flags & cmd::kHpa) && !profile.hpa);
    refused = refused || ((row.flags & cmd::kSecurity) && !sec.supported);
    // Media commands are refused while security is locked.
    refused = refused || ((row.flags & cmd::kMedia) && sec.locked);
    if (refused) {
        Abort();
        return;
    }
    // In standby, a media command first pays the spin-up time, then leaves the drive active.
    if ((row.flags & cmd::kMedia) && power == PowerMode::Standby) {
        workStart_ += mech.Delay(profile.timing.spinUpMs * 1000);
        power = PowerMode::Active;
    }
    // Handlers see the command before this one (SET MAX must follow READ NATIVE MAX) and
    // whether ERASE PREPARE came right before.
    previousCommand_ = previous;
    // Only opcode F4h sees the prepared flag.
    sec.erasePrepared = prepared && opcode == 0xF4;
    row.start(*this);
    previousCommand_ = opcode;
    // A completed command with ERR set must name its error.
    if ((afterBusy_ & ata::kErr) && r.error == 0) r.error = ata::kAbrt;
}

SentCommand AtaDevice::Describe(uint8_t rowFlags) const {
    // A command without an address is described with LBA -1 and count 0.
    SentCommand c{false, r, -1, 0};
    if (rowFlags & cmd::kAddressed) {
        const bool ext = (rowFlags & cmd::kLba48) != 0;
        c.lba = CommandLba(ext);
        c.count = CommandCount(ext);
    }
    return c;
}

bool AtaDevice::Faulted(uint8_t rowFlags) {
    if (faults.empty()) return false;
    const SentCommand now = Describe(rowFlags);
    for (size_t i = 0; i < faults.size(); ++i) {
        CommandFault& f = faults[i];
        // A negative opcode or LBA in a fault matches any. A fault LBA matches when it falls
        // inside the command's range, so LBA 100 hits a command at 96 with count 8.
        if (f.opcode >= 0 && f.opcode != now.regs.command) continue;
        if (f.lba >= 0 && (now.lba < 0 || f.lba < now.lba || f.lba >= now.lba + now.count)) continue;
        // skip lets that many matching commands pass untouched before the fault hits.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // The fault is copied first because erasing it invalidates f. A times of 0 keeps the fault
        // for good.
        const CommandFault hit = f;
        if (f.times > 0 && --f.times == 0) faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(i));
        // Unc and Idnf report the fault's own LBA, or else the command's start.
        const int64_t at = hit.lba >= 0 ? hit.lba : now.lba;
        switch (hit.kind) {
            case CommandFault::Kind::Abort: Abort(); break;
            case CommandFault::Kind::Unc:
            case CommandFault::Kind::Idnf:
                if (at >= 0) SetLbaRegisters(at, (rowFlags & cmd::kLba48) != 0);
                Fail(workStart_, hit.kind == CommandFault::Kind::Unc ? ata::kUnc : ata::kIdnf);
                break;
            case CommandFault::Kind::Hang: Hang(); break;
            case CommandFault::Kind::NoData: Complete(workStart_); break;
        }
        return true;
    }
    return false;
}

// ---- Addressing.

int64_t AtaDevice::CommandLba(bool ext) const {
    if (ext) {
        return static_cast<int64_t>(uint64_t{r.prevLbaHigh} << 40 | uint64_t{r.prevLbaMid} << 32 |
                                    uint64_t{r.prevLbaLow} << 24 | uint64_t{r.lbaHigh} << 16 |
                                    uint64_t{r.lbaMid} << 8 | r.lbaLow);
    }
    // Device bit 6 selects 28-bit LBA, with its top four bits in the device register's low nibble.
    if (r.device & 0x40) {
        return static_cast<int64_t>(uint64_t{r.device & 0x0Fu} << 24 | uint64_t{r.lbaHigh} << 16 |
                                    uint64_t{r.lbaMid} << 8 | r.lbaLow);
    }
    // CHS with the default translation of 16 heads and 63 sectors per track.
    const int64_t cyl = r.lbaHigh << 8 | r.lbaMid;
    const int64_t head = r.device & 0x0F;
    const int64_t sector = r.lbaLow;
    if (sector == 0) return -1;
    // For example, cylinder 2, head 3, sector 5 gives (2*16+3)*63+4 = 2209. Sector 0 is not a
    // valid CHS address and gives -1.
    return (cyl * 16 + head) * 63 + sector - 1;
}

uint32_t AtaDevice::CommandCount(bool ext) const {
    if (ext) {
        const uint32_t n = uint32_t{r.prevCount} << 8 | r.count;
        // A zero count means the largest count: 65536 for extended commands, 256 otherwise.
        return n == 0 ? 65536 : n;
    }
    return r.count == 0 ? 256 : r.count;
}

void AtaDevice::SetLbaRegisters(int64_t lba, bool ext) {
    const auto v = static_cast<uint64_t>(lba);
    r.lbaLow = static_cast<uint8_t>(v);
    r.lbaMid = static_cast<uint8_t>(v >> 8);
    r.lbaHigh = static_cast<uint8_t>(v >> 16);
    if (ext) {
        r.prevLbaLow = static_cast<uint8_t>(v >> 24);
        r.prevLbaMid = static_cast<uint8_t>(v >> 32);
        r.prevLbaHigh = static_cast<uint8_t>(v >> 40);
    } else {
        // 28-bit addresses keep the device register's upper nibble and replace only LBA bits
        // 24-27.
        r.device = static_cast<uint8_t>((r.device & 0xF0) | ((v >> 24) & 0x0F));
    }
}

// 28-bit commands see at most 0FFFFFFFh, even when the HPA maximum is larger.
int64_t AtaDevice::Capacity28() const { return std::min<int64_t>(hpa.max, 0x0FFFFFFF); }

}  // namespace kvl
