#pragma once
// The one way a test wires up a drive context: its ports, the virtual clock (whose frequency
// becomes the context's CPU figure), the log, and the time-outs the program starts with. A test
// changes what it needs afterwards.
#include "ata/ata_channel.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"

namespace kvl::test {

inline void WireAta(AtaContext& a, PortSpace& io, VirtualClock& clock, EventLog* log = nullptr, UiHooks* ui = nullptr) {
    a.io = &io;
    a.clock = &clock;
    a.log = log;
    a.ui = ui;
    a.time.SetCpuMHz(clock.NominalMHz());
    SetDefaultTimeouts(a);
}

}  // namespace kvl::test
