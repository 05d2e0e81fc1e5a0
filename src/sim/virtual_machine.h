#pragma once
// The virtual machine: a port space with emulated devices behind it — ATA channels with a
// master and an optional slave drive, the PCI configuration space (mechanism #1 at
// 0CF8h/0CFCh), the PC speaker (42h, 43h, 61h) and the PC-3000 power adaptor at base + 16h
// of each channel. Ports nothing answers read all ones.
//
// With a VirtualClock every register access advances the clock (OnPortAccess), by no less
// than one bus cycle of 1 us, and every data word by a quarter of that, so polling loops
// always end in reasonable real time. With the real
// clock the drive's busy periods are measured in its ticks. Thread-safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ata/clock.h"
#include "ata/port_space.h"
#include "sim/drive_profile.h"

namespace kvl {

class AtaDevice;

// One tone the program played on the speaker.
struct SpeakerTone {
    uint16_t divisor = 0;
    double durationMs = 0.0;
};

class VirtualMachine : public PortSpace {
public:
    // The profile's main channel sits at `base`/`ctrl`; channels the profile places itself
    // keep their own ports.
    VirtualMachine(const MachineProfile& profile, Clock& clock, uint16_t base = 0x170, uint16_t ctrl = 0x376);
    ~VirtualMachine() override;
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    uint8_t In8(uint16_t port) override;
    uint16_t In16(uint16_t port) override;
    uint32_t In32(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void Out16(uint16_t port, uint16_t value) override;
    void Out32(uint16_t port, uint32_t value) override;
    void InString16(uint16_t port, uint16_t* dst, size_t count) override;
    void InString32(uint16_t port, uint32_t* dst, size_t count) override;
    void OutString16(uint16_t port, const uint16_t* src, size_t count) override;
    void OutString32(uint16_t port, const uint32_t* src, size_t count) override;
    // Known on the virtual clock only: on the real clock the waits poll as they do on a drive.
    uint64_t BusyEndsAt(uint16_t port) override;

    // Switches every channel's power off and on again, as the adaptor would.
    void PowerCycle();
    // The tones played so far.
    std::vector<SpeakerTone> Tones() const;
    const MachineProfile& Profile() const;
    // Clock ticks per microsecond the drives count in.
    double TicksPerUs() const;
    // Runs `f` on a drive under the machine's lock, for a test that changes what the drive
    // will do (faults, defects) or reads what it was sent: the master (0) or the slave (1) of
    // the profile's channel `channel`. Returns false when there is no such drive.
    bool WithDrive(const std::function<void(AtaDevice&)>& f, size_t channel = 0, int position = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvl
