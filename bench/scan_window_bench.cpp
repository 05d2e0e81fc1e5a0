// The surface scan's cost per block with the window open: the scan started from the Tests page,
// the window's pump showing the counters, the read-outs and the block map as the worker goes.
// Compare with scan_bench's BM_ScanOverheadInstantDrive (the same drive, headless). Prints its
// figures; never a test.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/main_window.h"
#include "app/scan_binding.h"
#include "ata/virtual_clock.h"
#include "bench_window.h"
#include "instant_drive.h"

namespace kvl {
namespace {

using bench::App;
using bench::BenchWindow;
using bench::InstantDrive;

void BM_ScanOverheadWithWindowOpen(benchmark::State& state) {
    App();
    const int64_t sectors = state.range(0);
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        BenchWindow bw(sectors);
        if (!bw.started) {
            state.SkipWithError("start-up");
            return;
        }
        TFm& window = *bw.window;
        ScanSession& s = window.Scan().Session();
        // The first start reads the drive's size into End: the whole drive is scanned.
        const auto t0 = std::chrono::steady_clock::now();
        window.C<QPushButton>("ScanStartBtn")->click();
        while (s.WorkerOutstanding() || s.coord.flags.ScanActive || window.Scan().Pumping())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        blocks += s.map.Size();
    }
    state.counters["ns_per_block"] = blocks ? seconds * 1e9 / static_cast<double>(blocks) : 0;
    state.counters["blocks_per_scan"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanOverheadWithWindowOpen)->Arg(256 * 200000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvl
