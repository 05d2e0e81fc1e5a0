// The block map and speed graph of the Tests page at drive scale: the paint of a full visible
// map (and of the overview strip) with the map of a 20 GB and of a 20 TB drive behind it, the
// window's frame time while a scan runs at full speed, and the peak memory of a 20 TB map with the
// window open. Prints its figures; never a test.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/block_map_view.h"
#include "app/main_window.h"
#include "app/scan_binding.h"
#include "ata/virtual_clock.h"
#include "bench_window.h"
#include "instant_drive.h"
#include "scan/map_picture.h"

namespace kvl {
namespace {

using bench::App;
using bench::BenchWindow;
using bench::InstantDrive;

constexpr int64_t k20GB = int64_t{20} * 1000 * 1000 * 1000 / 512;
constexpr int64_t k20TB = k20GB * 1000;

// A map of a drive of `sectors` scanned in 256-sector blocks: class 1 with a few slow blocks and
// errors, as a scan leaves it.
void FillMap(BlockMap& map, int64_t sectors) {
    const uint64_t blocks = static_cast<uint64_t>(sectors / 256);
    for (uint64_t i = 0; i < blocks; ++i) map.Append(i % 100003 == 7 ? 'x' : i % 9973 == 5 ? '5' : '1');
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_MapPaint(benchmark::State& state) {
    App();
    BlockMap map;
    FillMap(map, state.range(0));
    ui::BlockMapView grid(nullptr);
    grid.setFixedSize(377, 369);
    grid.SetMap(&map);
    grid.show();
    QApplication::processEvents();
    QImage target(grid.size(), QImage::Format_RGB32);
    uint64_t row = 0;
    for (auto _ : state) {
        // A different place each time, as scrolling does.
        grid.ScrollToRow(row);
        row = (row + 7919) % grid.Rows();
        QPainter p(&target);
        grid.viewport()->render(&p);
    }
    state.counters["blocks"] = static_cast<double>(map.Size());
    state.counters["map_MB"] = static_cast<double>(map.BytesHeld()) / 1e6;
}
BENCHMARK(BM_MapPaint)->Arg(k20GB)->Arg(k20TB)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_OverviewPaint(benchmark::State& state) {
    App();
    BlockMap map;
    FillMap(map, state.range(0));
    ui::BlockMapView grid(nullptr);
    grid.setFixedSize(377, 369);
    grid.SetMap(&map);
    grid.show();
    QApplication::processEvents();
    QImage target(grid.Overview()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        grid.Overview()->render(&p);
    }
}
BENCHMARK(BM_OverviewPaint)->Arg(k20GB)->Arg(k20TB)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The window on a 20 TB instant drive: the scan at full speed for a few seconds, every pump tick
// timed (the worker's output taken, the map, graph and read-outs painted); then the rest of the
// 20 TB map filled as the worker would, and the process's peak memory.
void BM_WindowDuringA20TBScan(benchmark::State& state) {
    App();
    for (auto _ : state) {
        BenchWindow bw(k20TB);
        if (!bw.started) {
            state.SkipWithError("start-up");
            return;
        }
        TFm& window = *bw.window;
        ScanSession& s = window.Scan().Session();
        window.C<QPushButton>("ScanStartBtn")->click();  // the first start reads the drive's size
        std::vector<double> frames;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // One frame: the pump's tick and the paints it causes; then the rest of the tick idle.
            const auto t0 = std::chrono::steady_clock::now();
            window.Scan().Pump();
            QApplication::processEvents();
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ScanBinding::kPumpMs));
        }
        const uint64_t scanned = s.map.Size();
        const auto b0 = std::chrono::steady_clock::now();
        window.C<QPushButton>("BreakBtn")->click();
        while (s.WorkerOutstanding() || window.Scan().Pumping()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double breakMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b0).count();
        // The rest of the drive's map, then a paint of the map, the overview and the graph.
        const uint64_t total = static_cast<uint64_t>(k20TB / 256);
        auto& map = const_cast<BlockMap&>(s.map);
        for (uint64_t i = map.Size(); i < total; ++i) map.Append('1');
        const auto p0 = std::chrono::steady_clock::now();
        window.Scan().Pump();
        window.Scan().MapView()->Grew();
        window.repaint();
        const double paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
        std::sort(frames.begin(), frames.end());
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["frame_ms_median"] = frames.empty() ? 0 : frames[frames.size() / 2];
        state.counters["frame_ms_p99"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
        state.counters["frame_ms_max"] = frames.empty() ? 0 : frames.back();
        state.counters["blocks_scanned_5s"] = static_cast<double>(scanned);
        state.counters["break_all_ms"] = breakMs;
        state.counters["full_map_window_paint_ms"] = paintMs;
        state.counters["map_MB"] = static_cast<double>(map.BytesHeld()) / 1e6;
        state.counters["peak_rss_MB"] = PeakRssMb();
    }
}
BENCHMARK(BM_WindowDuringA20TBScan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kvl
