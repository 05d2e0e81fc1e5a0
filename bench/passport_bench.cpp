// The passport's own cost: decoding one IDENTIFY block and building the list rows; and a whole
// GetPassport on the default virtual drive in port accesses and virtual milliseconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "ata/task_file.h"
#include "bench_drive.h"
#include "identify/identify_decode.h"
#include "identify/passport.h"
#include "identify/passport_report.h"
#include "scan/class_bounds.h"
#include "scan/scan_drive_facts.h"

namespace kvl {
namespace {

struct DefaultDrive : BenchDrive {
    PassportState st;
    PassportOptions opt;
    ClassBounds bounds;
    PassportContext c{ata, st, opt};
};

void BM_DecodeAndBuildRows(benchmark::State& state) {
    DefaultDrive d;
    ReadPassport(d.c, false);
    const IdentifyWords block = d.st.block;
    for (auto _ : state) {
        DrivePassport p;
        DecodeIdentify(block, p);
        auto rows = BuildPassportRows(block, p, {true, true, true, 0xFF}, true);
        auto panes = PanesFor(p);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(panes);
    }
}
BENCHMARK(BM_DecodeAndBuildRows);

void BM_GetPassportOnTheDefaultVirtualDrive(benchmark::State& state) {
    DefaultDrive d;
    uint64_t accesses = 0, ticks = 0, runs = 0;
    for (auto _ : state) {
        const uint64_t a0 = d.ports->count, t0 = d.clock.ReadTsc();
        const bool ok = GetPassport(d.c, true, true);
        // The scan's class bounds follow every read, as the window's Passport makes them.
        BoundsFollowPassport(d.bounds, d.st.passport, d.ata.time.TscTimerMode);
        accesses += d.ports->count - a0;
        ticks += d.clock.ReadTsc() - t0;
        ++runs;
        if (!ok) state.SkipWithError("GetPassport failed");
        d.log.Clear();
    }
    state.counters["port_accesses"] = static_cast<double>(accesses) / static_cast<double>(runs);
    state.counters["virtual_ms"] = static_cast<double>(ticks) / static_cast<double>(runs) / 3000.0 / 1000.0;
}
BENCHMARK(BM_GetPassportOnTheDefaultVirtualDrive);

}  // namespace
}  // namespace kvl
