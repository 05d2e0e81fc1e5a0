// Reads the device's status through the core alone (no window), on a scripted port space.
#include <cstdio>

#include "ata/expecting_port_space.h"
#include "ata/task_file.h"
#include "ata/virtual_clock.h"

int main() {
    kvl::VirtualClock clock;
    kvl::ScriptedPortSpace ports(&clock);
    ports.Set(0x177, 0x50);
    kvl::NullEventLog log;
    kvl::AtaContext ata;
    ata.io = &ports;
    ata.clock = &clock;
    ata.log = &log;
    ata.time.SetCpuMHz(clock.NominalMHz());
    ata.ch.BsyTimeout = kvl::BsyTimeoutTicks(15, ata.time);
    std::printf("busy wait: %d\n", kvl::WaitNotBusy(ata));
    return 0;
}
