// The cost of the virtual machine itself: READ VERIFY EXT commands per second over the
// default profile on the virtual clock, and PIO READ sectors per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "ata/task_file.h"
#include "ata/virtual_clock.h"
#include "sim/sim_profiles.h"

namespace kvl {
namespace {

struct Bench {
    VirtualClock clock;
    std::unique_ptr<VirtualMachine> vm;
    NullEventLog log;
    AtaContext a;
    int64_t sectors = 312500000;

    Bench() {
        std::string error;
        vm = MakeVirtualMachine("default", clock, 0x170, 0x376, error);
        if (!vm) return;
        a.io = vm.get();
        a.clock = &clock;
        a.log = &log;
        a.time.SetCpuMHz(clock.NominalMHz());
        SetDefaultTimeouts(a);
        a.ch.Lba48 = true;
        a.ch.StatusPort = a.ch.CtrlPort;
    }
    // One scan block as the scan worker times it: the command, then IsBusy + 100 us polls.
    void VerifyBlock(int64_t lba, uint16_t count) {
        IssueLba(a, 0x40, count, lba);
        while (IsBusy(a)) Delay100us(clock, a.time);
        ReadErrorIfAny(a);
    }
};

void BM_VerifyExtWalk(benchmark::State& state) {
    Bench b;
    if (!b.vm) return state.SkipWithError("no default profile");
    int64_t lba = 0;
    for (auto _ : state) {
        b.VerifyBlock(lba, 256);
        lba += 256;
        if (lba + 256 > b.sectors) lba = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["virtual_s"] = static_cast<double>(b.clock.ReadTsc()) / (b.clock.NominalMHz() * 1e6);
}
BENCHMARK(BM_VerifyExtWalk);

// The whole 160 GB drive once: real seconds against the drive's virtual seconds.
void BM_VerifyScanWholeDrive(benchmark::State& state) {
    for (auto _ : state) {
        Bench b;
        if (!b.vm) return state.SkipWithError("no default profile");
        int64_t commands = 0;
        for (int64_t lba = 0; lba < b.sectors; lba += 256, ++commands) {
            b.VerifyBlock(lba, static_cast<uint16_t>(std::min<int64_t>(256, b.sectors - lba)));
        }
        state.counters["commands"] = static_cast<double>(commands);
        state.counters["virtual_s"] = static_cast<double>(b.clock.ReadTsc()) / (b.clock.NominalMHz() * 1e6);
    }
}
BENCHMARK(BM_VerifyScanWholeDrive)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PioRead(benchmark::State& state) {
    Bench b;
    if (!b.vm) return state.SkipWithError("no default profile");
    int64_t lba = 0;
    int64_t sectors = 0;
    for (auto _ : state) {
        IssueLba(b.a, 0x20, 256, lba);
        for (int s = 0; s < 256; ++s) {
            WaitNotBusy(b.a);
            if (!WaitDrq(b.a)) break;
            ReadSectorData(b.a);
            ++sectors;
        }
        lba += 256;
    }
    state.SetItemsProcessed(sectors);
    state.counters["virtual_s"] = static_cast<double>(b.clock.ReadTsc()) / (b.clock.NominalMHz() * 1e6);
}
BENCHMARK(BM_PioRead);

}  // namespace
}  // namespace kvl
