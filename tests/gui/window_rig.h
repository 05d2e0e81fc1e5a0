#pragma once
// A window on a scripted machine with the virtual clock and a fixed wall clock, started in a
// fresh temporary program folder.
#include <QApplication>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "support/expecting_port_space.h"
#include "ata/virtual_clock.h"

namespace kvl::test {

inline QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals are gone before a static application would be.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kvl-window-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct WindowRig {
    WindowRig() : clock(2993.12), io(&clock), time(LocalDateTime{2026, 12, 12, 10, 20, 30}) {
        App();
        ata.io = &io;
        ata.clock = &clock;
        // The idle drive of the secondary channel.
        io.Set(0x376, 0x50);
        io.Set(0x177, 0x50);
        io.Set(0x171, 0x00);
        io.Set(0x186, 0x00);
        shell = std::make_unique<Shell>(ata, time);
        window = std::make_unique<TFm>(*shell);
    }

    StartupResult Start(bool ports = false) {
        StartupOptions o;
        o.programDir = dir.path();
        o.wantPorts = ports;
        o.kernelRelease = "6.1.0";
        o.measureCpuMHz = [] { return 2993.12; };
        return window->Startup(o);
    }

    void WriteSettings(const std::string& text) const { std::ofstream(dir.path() / "kvl32.ini") << text; }
    std::string SettingsText() const {
        std::ifstream in(dir.path() / "kvl32.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    template <class T>
    T* C(const char* name) const { return window->C<T>(name); }

    TempDir dir;
    VirtualClock clock;
    ScriptedPortSpace io;
    FixedTimeSource time;
    AtaContext ata;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<TFm> window;
};

}  // namespace kvl::test
