#pragma once
// The channel record and the context every drive operation runs in.
#include <atomic>
#include <cstdint>
#include <string>

#include "ata/ata_bits.h"
#include "ata/clock.h"
#include "ata/port_space.h"
#include "ata/time_base.h"
#include "base/event_log.h"

namespace kvl {

// Register offsets from BasePort.
namespace reg {
constexpr uint16_t kData = 0, kError = 1, kFeatures = 1, kCount = 2, kLbaLow = 3, kLbaMid = 4,
                   kLbaHigh = 5, kDevice = 6, kStatus = 7, kCommand = 7;
}

struct AtaChannel {
    uint16_t BasePort = 0x170;
    uint16_t CtrlPort = 0x376;
    uint16_t StatusPort = 0x177;  // CtrlPort with "alt-st", else BasePort + 7
    uint8_t DevBit = 0x00;        // 00h master, 10h slave
    bool Lba48 = false;
    uint64_t BsyTimeout = 0;
    uint64_t DrqTimeout = 0;
    uint64_t DrdyTimeout = 0;
    uint16_t SectorBuf[260] = {};
    uint16_t AuxSectorBuf[256] = {};
    uint32_t DwordBuf[128] = {};
};

// Hooks the window installs: keeping itself responsive inside waits and repainting the
// register indicators. Off the UI thread (and without a window) they do nothing.
class UiHooks {
public:
    virtual ~UiHooks() = default;
    virtual void ProcessEvents() {}
    virtual void RefreshIndicators() {}
};

// The program-wide break request with the scan view's pause counter and Break LED fill.
struct BreakState {
    std::atomic<bool> BreakRequested{true};
    std::atomic<int> PauseCount{0};
    std::atomic<uint32_t> BreakLedColor{0x808080};
};

// Everything a drive primitive needs. One per program (or per test).
struct AtaContext {
    PortSpace* io = nullptr;
    Clock* clock = nullptr;
    EventLog* log = nullptr;
    UiHooks* ui = nullptr;  // may stay null: no window
    TimeBase time;
    BreakState brk;
    AtaChannel ch;
    std::atomic<bool> ignoreDrdy{false};  // the "DRDY" (ignore drive ready) check box
    // Why nothing may be written to this drive (a disk in use by the system), or empty. Set once
    // the channel is opened; every operation that writes refuses with it.
    std::string writeRefusal;

    void ProcessEvents() { if (ui) ui->ProcessEvents(); }
    void RefreshIndicators() { if (ui) ui->RefreshIndicators(); }
};

// The time-out settings' defaults as slider positions: busy 15 s, DRQ 100 ms, drive ready 2 s.
inline constexpr int kDefaultBsyPosition = 15, kDefaultDrqPosition = 10, kDefaultDrdyPosition = 2;

// The three time-outs from slider positions.
inline void SetTimeouts(AtaChannel& ch, const TimeBase& time, int bsy, int drq, int drdy) {
    ch.BsyTimeout = BsyTimeoutTicks(bsy, time);
    ch.DrqTimeout = DrqTimeoutTicks(drq, time);
    ch.DrdyTimeout = DrdyTimeoutTicks(drdy, time);
}

// The defaults, for front ends without a settings file (the command line, tests, examples).
inline void SetDefaultTimeouts(AtaContext& a) {
    SetTimeouts(a.ch, a.time, kDefaultBsyPosition, kDefaultDrqPosition, kDefaultDrdyPosition);
}

}  // namespace kvl
