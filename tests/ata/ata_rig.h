#pragma once
// A channel on scripted ports and a virtual clock, for tests of the task-file primitives.
#include <ostream>
#include <utility>
#include <vector>

#include "ata/ata_channel.h"
#include "support/expecting_port_space.h"
#include "support/ata_setup.h"
#include "ata/forwarding_port_space.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"

namespace kvl {
// Failures print accesses as "wr 177h Command = ECh".
inline void PrintTo(const PortAccess& a, std::ostream* os) { *os << DescribeAccess(a, 0x170, 0x376); }
}  // namespace kvl

namespace kvl::test {

// Counts the window hooks the primitives call.
struct CountingUi : UiHooks {
    int events = 0;
    int refreshes = 0;
    void ProcessEvents() override { ++events; }
    void RefreshIndicators() override { ++refreshes; }
};

// Passes accesses through and notes the clock before each one, so a test can see when the
// drive was touched (a sleep between two accesses shows as a gap).
class StampingPortSpace : public ForwardingPortSpace<StampingPortSpace> {
public:
    StampingPortSpace(PortSpace& inner, Clock& clock) : ForwardingPortSpace(inner), clock_(clock) {}

    void Seen(const PortAccess& a) { stamps_.emplace_back(a, clock_.ReadTsc()); }

    // The clock when the first access equal to `access` was made; ~0 when none was.
    uint64_t TimeOf(const PortAccess& access) const {
        for (const auto& [a, t] : stamps_) {
            if (a == access) return t;
        }
        return ~uint64_t{0};
    }

private:
    Clock& clock_;
    std::vector<std::pair<PortAccess, uint64_t>> stamps_;
};

// The secondary channel at 170h/376h, master selected, a 2993.12 MHz virtual clock on which
// every port access costs 100 ticks, and short time-outs so a wait that runs out takes about a
// thousand polls.
struct AtaRig {
    static constexpr uint16_t kBase = 0x170, kCtrl = 0x376;
    static constexpr uint16_t kError = 0x171, kCount = 0x172, kLbaLow = 0x173, kLbaMid = 0x174,
                              kLbaHigh = 0x175, kDevice = 0x176, kStatus = 0x177;

    VirtualClock clock{2993.12, 100};
    ScriptedPortSpace ports{&clock};
    MemoryEventLog log;
    CountingUi ui;
    AtaContext ata;

    AtaRig() { Use(ports); }
    void Use(PortSpace& io) {
        WireAta(ata, io, clock, &log, &ui);
        ata.ch.BsyTimeout = 100'000;
        ata.ch.DrqTimeout = 50'000;
        ata.ch.DrdyTimeout = 200'000;
    }
};

}  // namespace kvl::test
