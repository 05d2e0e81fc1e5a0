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
#include "instant_drive.h"

namespace kvl {
namespace {

using bench::InstantDrive;

QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "scan_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_ScanOverheadWithWindowOpen(benchmark::State& state) {
    App();
    const int64_t sectors = state.range(0);
    uint64_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        char pattern[] = "/tmp/kvl-bench-XXXXXX";
        const std::filesystem::path dir = mkdtemp(pattern);
        InstantDrive drive(sectors);
        VirtualClock clock(3000.0, 1);
        AtaContext ata;
        ata.io = &drive;
        ata.clock = &clock;
        FixedTimeSource time;
        Shell shell(ata, time);
        TFm window(shell);
        StartupOptions o;
        o.programDir = dir;
        o.kernelRelease = "6.1.0";
        o.measureCpuMHz = [] { return 3000.0; };
        if (!window.Startup(o).ok) {
            state.SkipWithError("start-up");
            return;
        }
        window.MainPage()->setCurrentIndex(2);
        window.show();
        QApplication::processEvents();
        ScanSession& s = window.Scan().Session();
        // The first start reads the drive's size into End: the whole drive is scanned.
        const auto t0 = std::chrono::steady_clock::now();
        window.C<QPushButton>("ScanStartBtn")->click();
        while (s.WorkerOutstanding() || s.coord.flags.ScanActive || window.Scan().Pumping())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        blocks += s.map.Size();
        window.close();
        std::filesystem::remove_all(dir);
    }
    state.counters["ns_per_block"] = blocks ? seconds * 1e9 / static_cast<double>(blocks) : 0;
    state.counters["blocks_per_scan"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanOverheadWithWindowOpen)->Arg(256 * 200000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvl
