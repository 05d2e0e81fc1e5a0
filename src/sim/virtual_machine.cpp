/*
 * Routes the emulated PC's port accesses to ATA channels, the PCI configuration space and the
 * speaker. Each public access takes the mutex, charges virtual time through Impl::Tick or
 * DataTicks, and then Impl::Decode maps the port to a channel and register offset. Ports that
 * nothing decodes read as all ones, and writes to them are dropped. Each Channel latches task-file
 * writes, including the drive-select bit, so an absent device's registers echo what the bus last
 * carried. Wider accesses to a data port move whole data words; on other ports they fall back to
 * one byte access with the high bits set.
 */
#include "sim/virtual_machine.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "ata/virtual_clock.h"
#include "sim/ata_device.h"
#include "sim/pci_space.h"
#include "sim/speaker.h"

namespace kvl {

namespace {

// One register access on the legacy IDE ports takes about a microsecond: on the virtual
// clock no access costs less. A data word moves four times faster.
constexpr double kBusCycleUs = 1.0;
// With busTicks at 1000 ticks, a 256-word sector transfer costs 256 * 1000 / 4 = 64,000 ticks, a
// quarter of what 256 register accesses would cost.
constexpr uint64_t kDataCycleDivisor = 4;

// A positive nominal rate is used directly as ticks per microsecond. Otherwise the constructor
// blocks for about 20 ms to count TSC ticks, and falls back to 1000 when the count or the elapsed
// time shows no progress.
double TicksPerMicrosecond(Clock& clock) {
    if (clock.NominalMHz() > 0) return clock.NominalMHz();
    // A real clock not yet measured: a short measurement of our own.
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t c0 = clock.ReadTsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t c1 = clock.ReadTsc();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    return us > 0 && c1 > c0 ? static_cast<double>(c1 - c0) / us : 1000.0;
}

// An IDE channel: two device positions sharing the task-file ports, and the adaptor.
struct Channel {
    uint16_t base = 0;
    uint16_t ctrl = 0;
    bool adaptor = false;
    bool powered = true;
    // dev[0] is the master and dev[1] the slave, chosen by bit 4 of the latched device register at
    // offset 6.
    std::unique_ptr<AtaDevice> dev[2];
    uint8_t latch[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // what the bus last carried, for an absent device

    // While powered off nothing is selected and AnyDevice is false, so every task-file read
    // returns 0xFF.
    AtaDevice* Selected() { return powered ? dev[(latch[6] >> 4) & 1].get() : nullptr; }
    bool AnyDevice() const { return powered && (dev[0] || dev[1]); }

    uint8_t Read(uint16_t offset) {
        AtaDevice* d = Selected();
        if (!d) {
            // The other device answers for an absent one; an empty bus floats high.
            if (!AnyDevice()) return 0xFF;
            // Example: with only a master present, selecting the slave and writing 12h to the
            // sector count (offset 2) reads back 12h there, while status and error read 0.
            return (offset == 7 || offset == 1) ? 0x00 : latch[offset];
        }
        return offset == 7 ? d->Status() : d->ReadRegister(offset);
    }

    void Write(uint16_t offset, uint8_t v) {
        if (!powered) return;
        // The latch is updated before anything else, so a command written to offset 7 goes to
        // whichever drive the latest device-register write selected.
        latch[offset] = v;
        if (offset == 7) {
            if (AtaDevice* d = Selected()) d->WriteCommand(v);
            return;
        }
        // Every register except the command goes to both drives, as on a shared bus, so each drive
        // sees the device register and can tell whether it is selected.
        for (auto& d : dev) {
            if (d) d->WriteRegister(offset, v);
        }
    }

    uint8_t ReadAltStatus() {
        AtaDevice* d = Selected();
        // Same rule as Read for an absent device: 0 when the other drive is present, all ones on
        // an empty or unpowered bus.
        if (!d) return AnyDevice() ? 0x00 : 0xFF;
        return d->Status();
    }

    void WriteDeviceControl(uint8_t v) {
        if (!powered) return;
        // Device control, soft reset included, reaches both drives whichever one is selected.
        for (auto& d : dev) {
            if (d) d->WriteDeviceControl(v);
        }
    }

    // Power-off only blocks access. Power-on clears the latch, which reselects the master, and
    // calls PowerOn on each drive. A request for the current state does nothing.
    void SetPower(bool on) {
        if (on == powered) return;
        powered = on;
        if (!on) return;
        for (int i = 0; i < 8; ++i) latch[i] = 0;
        for (auto& d : dev) {
            if (d) d->PowerOn();
        }
    }
};

}  // namespace

struct VirtualMachine::Impl {
    MachineProfile profile;
    Clock& clock;
    VirtualClock* vclock;
    uint64_t busTicks = 0;
    double ticksPerUs;
    std::vector<Channel> channels;
    PciSpace pci;
    SpeakerPorts speaker;
    mutable std::mutex mutex;

    Impl(const MachineProfile& p, Clock& c, uint16_t base, uint16_t ctrl)
        : profile(p), clock(c), vclock(dynamic_cast<VirtualClock*>(&c)), ticksPerUs(TicksPerMicrosecond(c)),
          pci(profile.pci) {
        // On a real clock busTicks stays 0, and Tick and DataTicks return early there in any case.
        busTicks = vclock ? vclock->TicksFromMicros(kBusCycleUs) : 0;
        // Ports the profile gives a channel of its own keep that channel; the main one then
        // stays on the secondary pair.
        for (const ChannelProfile& cp : profile.channels) {
            // Example: main ports 1F0h/3F6h and a profile channel given base 1F0h. That channel
            // keeps 1F0h, and the main channel moves to 170h/376h.
            if (cp.portsGiven && cp.base == base) {
                base = 0x170;
                ctrl = 0x376;
            }
        }
        for (const ChannelProfile& cp : profile.channels) {
            Channel ch;
            // Channels without ports of their own all receive the main pair. Decode returns the
            // first match, so profile order decides which of them answers.
            ch.base = cp.portsGiven ? cp.base : base;
            ch.ctrl = cp.portsGiven ? cp.ctrl : ctrl;
            ch.adaptor = cp.powerAdaptor;
            if (cp.master) ch.dev[0] = std::make_unique<AtaDevice>(*cp.master, clock, ticksPerUs);
            if (cp.slave) ch.dev[1] = std::make_unique<AtaDevice>(*cp.slave, clock, ticksPerUs);
            channels.push_back(std::move(ch));
        }
    }

    // A register access costs the clock's access cost, and never less than a bus cycle.
    void Tick() {
        if (!vclock) return;
        vclock->OnPortAccess();
        // Tops the access up to one bus cycle. With an access cost of 300 and busTicks of 1000,
        // the clock advances 700 more, 1000 in total. A cost of 1000 or more adds nothing.
        if (vclock->AccessCost() < busTicks) vclock->Advance(busTicks - vclock->AccessCost());
    }
    void DataTicks(size_t words) {
        // Multiplying before dividing keeps single words from rounding to zero: one word with
        // busTicks of 1000 advances 250 ticks.
        if (vclock) vclock->Advance(words * std::max(vclock->AccessCost(), busTicks) / kDataCycleDivisor);
    }

    // The channel a port belongs to and the register offset: 0-7 task file, 8 control,
    // 9 adaptor; nullptr when no channel decodes it.
    Channel* Decode(uint16_t port, int& what) {
        for (Channel& ch : channels) {
            // Channels are tried in profile order, and the first one whose range holds the port
            // wins.
            if (port >= ch.base && port <= ch.base + 7) {
                what = port - ch.base;
                return &ch;
            }
            if (port == ch.ctrl) {
                what = 8;
                return &ch;
            }
            // Only channels flagged in the profile decode the adaptor port. For base 170h that
            // port is 186h.
            if (ch.adaptor && port == ch.base + 0x16) {
                what = 9;
                return &ch;
            }
        }
        return nullptr;
    }

    uint8_t Read8(uint16_t port) {
        int what = 0;
        if (Channel* ch = Decode(port, what)) {
            if (what == 8) return ch->ReadAltStatus();
            if (what == 9) return ch->powered ? 1 : 0;
            // A byte read of the data port consumes a whole data word and returns its low byte;
            // the high byte is lost.
            if (what == 0) return static_cast<uint8_t>(ReadData16(*ch));
            return ch->Read(static_cast<uint16_t>(what));
        }
        // PCI ports run from kAddress up to kData + 3, covering byte access to the 32-bit data
        // register.
        if (port >= PciSpace::kAddress && port < PciSpace::kData + 4) return pci.Read8(port);
        if (port == SpeakerPorts::kGate || port == SpeakerPorts::kCounter || port == SpeakerPorts::kControl) {
            return speaker.Read(port);
        }
        return 0xFF;
    }

    void Write8(uint16_t port, uint8_t v) {
        int what = 0;
        if (Channel* ch = Decode(port, what)) {
            if (what == 8) return ch->WriteDeviceControl(v);
            if (what == 9) return ch->SetPower(v != 0);
            // A byte write to the data port becomes a whole data word with a zero high byte.
            if (what == 0) return WriteData16(*ch, v);
            return ch->Write(static_cast<uint16_t>(what), v);
        }
        if (port >= PciSpace::kAddress && port < PciSpace::kData + 4) return pci.Write8(port, v);
        if (port == SpeakerPorts::kGate || port == SpeakerPorts::kCounter || port == SpeakerPorts::kControl) {
            speaker.Write(port, v, clock.ReadTsc(), ticksPerUs);
        }
    }

    uint16_t ReadData16(Channel& ch) {
        uint16_t w = 0xFFFF;
        // With no drive selected the word reads 0xFFFF, like a floating bus.
        if (AtaDevice* d = ch.Selected()) d->ReadData(&w, 1);
        return w;
    }
    void WriteData16(Channel& ch, uint16_t w) {
        if (AtaDevice* d = ch.Selected()) d->WriteData(&w, 1);
    }

    // The data port of a channel, or nullptr.
    Channel* DataPort(uint16_t port) {
        int what = 0;
        Channel* ch = Decode(port, what);
        return ch && what == 0 ? ch : nullptr;
    }
};

VirtualMachine::VirtualMachine(const MachineProfile& profile, Clock& clock, uint16_t base, uint16_t ctrl)
    : impl_(std::make_unique<Impl>(profile, clock, base, ctrl)) {}

VirtualMachine::~VirtualMachine() = default;

// Only the status and alternate-status ports report, and only on the virtual clock. Every other
// case returns 0.
uint64_t VirtualMachine::BusyEndsAt(uint16_t port) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->vclock) return 0;
    int what = 0;
    Channel* ch = impl_->Decode(port, what);
    if (!ch || (what != 7 && what != 8)) return 0;
    AtaDevice* d = ch->Selected();
    return d ? d->BusyEndsAt() : 0;
}

uint8_t VirtualMachine::In8(uint16_t port) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    return impl_->Read8(port);
}

uint16_t VirtualMachine::In16(uint16_t port) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    if (Channel* ch = impl_->DataPort(port)) return impl_->ReadData16(*ch);
    if (port == PciSpace::kData || port == PciSpace::kData + 2) return impl_->pci.Read16(port);
    // Non-data ports answer a word read with their byte and ones in the high byte.
    return static_cast<uint16_t>(impl_->Read8(port) | 0xFF00);
}

uint32_t VirtualMachine::In32(uint16_t port) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    if (Channel* ch = impl_->DataPort(port)) {
        uint16_t w[2] = {0xFFFF, 0xFFFF};
        if (AtaDevice* d = ch->Selected()) d->ReadData(w, 2);
        // The first word read becomes the low half of the doubleword.
        return w[0] | uint32_t{w[1]} << 16;
    }
    if (port == PciSpace::kAddress || port == PciSpace::kData) return impl_->pci.Read32(port);
    return impl_->Read8(port) | 0xFFFFFF00u;
}

void VirtualMachine::Out8(uint16_t port, uint8_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    impl_->Write8(port, value);
}

void VirtualMachine::Out16(uint16_t port, uint16_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    if (Channel* ch = impl_->DataPort(port)) return impl_->WriteData16(*ch, value);
    impl_->Write8(port, static_cast<uint8_t>(value));
}

void VirtualMachine::Out32(uint16_t port, uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->Tick();
    if (Channel* ch = impl_->DataPort(port)) {
        const uint16_t w[2] = {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
        if (AtaDevice* d = ch->Selected()) d->WriteData(w, 2);
        return;
    }
    if (port == PciSpace::kAddress || port == PciSpace::kData) return impl_->pci.Write32(port, value);
    impl_->Write8(port, static_cast<uint8_t>(value));
}

// Data-port strings are charged once, as data words, and skip Tick. Any other port is read byte by
// byte, with a full register access charged per element.
void VirtualMachine::InString16(uint16_t port, uint16_t* dst, size_t count) {
    std::lock_guard lock(impl_->mutex);
    if (Channel* ch = impl_->DataPort(port)) {
        impl_->DataTicks(count);
        if (AtaDevice* d = ch->Selected()) return d->ReadData(dst, count);
        for (size_t i = 0; i < count; ++i) dst[i] = 0xFFFF;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        impl_->Tick();
        dst[i] = static_cast<uint16_t>(impl_->Read8(port) | 0xFF00);
    }
}

void VirtualMachine::InString32(uint16_t port, uint32_t* dst, size_t count) {
    std::lock_guard lock(impl_->mutex);
    if (Channel* ch = impl_->DataPort(port)) {
        // Each doubleword is charged as two data words.
        impl_->DataTicks(2 * count);
        if (AtaDevice* d = ch->Selected()) {
            // Each doubleword is two data words, low first: the buffer's own layout.
            static_assert(sizeof(uint32_t) == 2 * sizeof(uint16_t));
            uint16_t words[2];
            for (size_t i = 0; i < count; ++i) {
                d->ReadData(words, 2);
                dst[i] = words[0] | uint32_t{words[1]} << 16;
            }
            return;
        }
        for (size_t i = 0; i < count; ++i) dst[i] = 0xFFFFFFFFu;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        impl_->Tick();
        dst[i] = impl_->Read8(port) | 0xFFFFFF00u;
    }
}

void VirtualMachine::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    std::lock_guard lock(impl_->mutex);
    if (Channel* ch = impl_->DataPort(port)) {
        impl_->DataTicks(count);
        if (AtaDevice* d = ch->Selected()) d->WriteData(src, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        impl_->Tick();
        impl_->Write8(port, static_cast<uint8_t>(src[i]));
    }
}

void VirtualMachine::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    std::lock_guard lock(impl_->mutex);
    if (Channel* ch = impl_->DataPort(port)) {
        impl_->DataTicks(2 * count);
        if (AtaDevice* d = ch->Selected()) {
            for (size_t i = 0; i < count; ++i) {
                const uint16_t words[2] = {static_cast<uint16_t>(src[i]), static_cast<uint16_t>(src[i] >> 16)};
                d->WriteData(words, 2);
            }
        }
        return;
    }
    // Only the low byte of each element reaches a non-data port.
    for (size_t i = 0; i < count; ++i) {
        impl_->Tick();
        impl_->Write8(port, static_cast<uint8_t>(src[i]));
    }
}

// Turning off and then on leaves every channel powered and freshly reset. A channel that was
// already off skips the first call, and the second one powers it on.
void VirtualMachine::PowerCycle() {
    std::lock_guard lock(impl_->mutex);
    for (Channel& ch : impl_->channels) {
        ch.SetPower(false);
        ch.SetPower(true);
    }
}

std::vector<SpeakerTone> VirtualMachine::Tones() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // playing tones.
    return impl_->speaker.Tones();
}

// Returned without the lock: no member shown changes the profile after construction.
const MachineProfile& VirtualMachine::Profile() const { return impl_->profile; }

double VirtualMachine::TicksPerUs() const { return impl_->ticksPerUs; }

// Indexes the profile's channel order, not port order. Out-of-range channels or positions, and
// empty positions, return false without calling f.
bool VirtualMachine::WithDrive(const std::function<void(AtaDevice&)>& f, size_t channel, int position) {
    std::lock_guard lock(impl_->mutex);
    if (channel >= impl_->channels.size() || position < 0 || position > 1) return false;
    AtaDevice* d = impl_->channels[channel].dev[position].get();
    if (!d) return false;
    f(*d);
    return true;
}

}  // namespace kvl
