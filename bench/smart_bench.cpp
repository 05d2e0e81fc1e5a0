// S.M.A.R.T.'s own cost: decoding one data and thresholds pair into the rows; a whole "Get SMART"
// on the default virtual drive in port accesses and virtual milliseconds; and one monitor tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ata/task_file.h"
#include "bench_drive.h"
#include "identify/passport.h"
#include "smart/smart.h"

namespace kvl {
namespace {

struct DefaultDrive : BenchDrive {
    PassportState pst;
    PassportOptions popt;
    PassportContext pc{ata, pst, popt};
    SmartState st;
    SmartOptions opt;
    SmartContext c{pc, st, opt};

    DefaultDrive() { opt.SaveBin = false; }
};

void BM_DecodeAndBuildRows(benchmark::State& state) {
    DefaultDrive d;
    SmartBtnClick(d.c);
    const SmartSector data = d.st.data, thresholds = d.st.thresholds;
    for (auto _ : state) {
        auto rows = DecodeAttributes(data, thresholds, 0);
        auto tests = BuildTestRows(data);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(tests);
    }
}
BENCHMARK(BM_DecodeAndBuildRows);

// "Get SMART" (monitor off) or a monitor tick (on): the passport, the three reads, the status.
void RunGetSmart(benchmark::State& state, bool monitor) {
    DefaultDrive d;
    if (monitor) SmTimerChkClick(d.c, true);
    uint64_t accesses = 0, ticks = 0, runs = 0;
    for (auto _ : state) {
        const uint64_t a0 = d.ports->count, t0 = d.clock.ReadTsc();
        const SmartClick click = monitor ? SmartTimerTick(d.c) : SmartBtnClick(d.c);
        accesses += d.ports->count - a0;
        ticks += d.clock.ReadTsc() - t0;
        ++runs;
        if (!click.Ran()) state.SkipWithError("Get SMART failed");
        d.log.Clear();
    }
    state.counters["port_accesses"] = static_cast<double>(accesses) / static_cast<double>(runs);
    state.counters["virtual_ms"] = static_cast<double>(ticks) / static_cast<double>(runs) / 3000.0 / 1000.0;
}
void BM_GetSmartOnTheDefaultVirtualDrive(benchmark::State& state) { RunGetSmart(state, false); }
void BM_MonitorTick(benchmark::State& state) { RunGetSmart(state, true); }
BENCHMARK(BM_GetSmartOnTheDefaultVirtualDrive);
BENCHMARK(BM_MonitorTick);

}  // namespace
}  // namespace kvl
