#pragma once
// The default virtual drive on counted ports, wired as the program wires a channel.
#include <memory>
#include <string>

#include "ata/ata_channel.h"
#include "ata/counting_port_space.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"
#include "sim/sim_profiles.h"

namespace kvl {

struct BenchDrive {
    VirtualClock clock{3000.0};
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<CountingPortSpace> ports;
    MemoryEventLog log;
    AtaContext ata;

    BenchDrive() {
        std::string error;
        vm = MakeVirtualMachine(std::string(KVL_BENCH_PROFILE), clock, 0x170, 0x376, error);
        ports = std::make_unique<CountingPortSpace>(*vm);
        ata.io = ports.get();
        ata.clock = &clock;
        ata.log = &log;
        ata.time.SetCpuMHz(3000.0);
        SetDefaultTimeouts(ata);
    }
};

}  // namespace kvl
