// The cost of the task-file layer's own work on a virtual port space: one BSY poll step
// (IsBusy + Delay100us) and one 256-word sector transfer, per call.
#include <benchmark/benchmark.h>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "base/event_log.h"

namespace {

// A drive that answers at once: a fixed status and a counting data port. Each access costs
// the virtual clock its ticks, like the virtual drive's port space.
class QuietPorts : public kvl::PortSpace {
public:
    QuietPorts(kvl::VirtualClock& clock, uint8_t status) : clock_(clock), status_(status) {}
    uint8_t In8(uint16_t) override { clock_.OnPortAccess(); return status_; }
    uint16_t In16(uint16_t) override { clock_.OnPortAccess(); return static_cast<uint16_t>(++word_); }
    uint32_t In32(uint16_t) override { clock_.OnPortAccess(); return ++word_; }
    void Out8(uint16_t, uint8_t) override { clock_.OnPortAccess(); }
    void Out16(uint16_t, uint16_t) override { clock_.OnPortAccess(); }
    void Out32(uint16_t, uint32_t) override { clock_.OnPortAccess(); }

private:
    kvl::VirtualClock& clock_;
    uint8_t status_;
    uint32_t word_ = 0;
};

struct Rig {
    kvl::VirtualClock clock{2993.12, 100};
    QuietPorts ports;
    kvl::NullEventLog log;
    kvl::AtaContext ata;
    explicit Rig(uint8_t status) : ports(clock, status) {
        ata.io = &ports;
        ata.clock = &clock;
        ata.log = &log;
        ata.time.SetCpuMHz(2993.12);
        ata.ch.BsyTimeout = kvl::BsyTimeoutTicks(15, ata.time);
    }
};

void BM_BusyPollStep(benchmark::State& state) {
    Rig rig(0xD0);  // busy: the scan's timing loop keeps polling
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvl::IsBusy(rig.ata));
        kvl::Delay100us(*rig.ata.clock, rig.ata.time);
    }
    state.counters["virtual_ticks_per_call"] =
        benchmark::Counter(static_cast<double>(rig.clock.ReadTsc()) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BusyPollStep);

void BM_StringTransfer256Words(benchmark::State& state) {
    Rig rig(0x58);
    for (auto _ : state) {
        rig.ata.io->InString16(rig.ata.ch.BasePort, rig.ata.ch.SectorBuf, 256);
        benchmark::DoNotOptimize(rig.ata.ch.SectorBuf[255]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_StringTransfer256Words);

void BM_ReadSectorData(benchmark::State& state) {
    Rig rig(0x50);  // transfer, then the BSY wait and the error check
    for (auto _ : state) benchmark::DoNotOptimize(kvl::ReadSectorData(rig.ata));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_ReadSectorData);

}  // namespace
