/*
 * Builds the program's main window for a benchmark in a fresh temporary directory, on an
 * InstantDrive and a virtual clock, and runs the program's own Startup with a fixed CPU speed and
 * kernel release. Callers must check started before using window: on a failed start the page is
 * not switched and the window is never shown. The destructor closes and destroys the window before
 * deleting the directory.
 */
#pragma once
// The program's window for the benchmarks: offscreen, started as the program starts, on an instant
// drive, with the Tests page shown.
#include <stdlib.h>

#include <QApplication>
#include <QTabWidget>
#include <filesystem>
#include <memory>

#include "app/main_window.h"
#include "bench_app.h"
#include "ata/virtual_clock.h"
#include "instant_drive.h"

namespace kvl::bench {

struct BenchWindow {
    std::filesystem::path dir;
    InstantDrive drive;
    VirtualClock clock{3000.0, 1};
    AtaContext ata;
    FixedTimeSource time;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<TFm> window;
    bool started = false;

    // dir is declared before drive, so MakeDir runs first and the directory exists before Startup
    // is given it as programDir.
    explicit BenchWindow(int64_t sectors) : dir(MakeDir()), drive(sectors) {
        ata.io = &drive;
        ata.clock = &clock;
        shell = std::make_unique<Shell>(ata, time);
        window = std::make_unique<TFm>(*shell);
        StartupOptions o;
        o.programDir = dir;
        o.kernelRelease = "6.1.0";
        o.measureCpuMHz = [] { return 3000.0; };
        started = window->Startup(o).ok;
        if (!started) return;
        window->MainPage()->setCurrentIndex(2);
        window->show();
        QApplication::processEvents();
    }
    ~BenchWindow() {
        window->close();
        window.reset();
        std::filesystem::remove_all(dir);
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

private:
    // mkdtemp fills in the XXXXXX of the local array in place; the returned pointer is copied into
    // the path before the array goes out of scope.
    static std::filesystem::path MakeDir() {
        char pattern[] = "/tmp/kvl-bench-XXXXXX";
        return mkdtemp(pattern);
    }
};

}  // namespace kvl::bench
