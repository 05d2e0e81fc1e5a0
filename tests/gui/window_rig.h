#pragma once
// The window under test, in a fresh temporary program folder with the virtual clock and a fixed
// wall clock. It runs on one of two machines:
//  - WindowRig rig;                       a scripted port space with an idle drive on the secondary
//                                         channel, not started (rig.Start() runs the start-up), for
//                                         start-up, settings and the register traffic of one command;
//  - WindowRig rig(VirtualDrive{"..."});  the virtual machine with that drive profile ("" is the
//                                         default drive) on the secondary channel, started, for
//                                         what a user does with a drive: passport, scan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtGlobal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/block_map_view.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/scan_binding.h"
#include "ata/os_access.h"
#include "support/expecting_port_space.h"
#include "ata/virtual_clock.h"
#include "sim/sim_profiles.h"

namespace kvl::test {

inline QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // One font on every machine: the tests that measure the form must not depend on what else
    // is installed (the install step installs DejaVu).
    qputenv("FONTCONFIG_FILE", KVL_SOURCE_DIR "/tests/gui/fonts.conf");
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

// A drive of the virtual machine, by its profile name ("" is the default drive), and the page the
// window turns to once started (-1: the one the start-up shows).
struct VirtualDrive {
    std::string profile;
    int page = -1;
};

struct WindowRig {
    WindowRig() {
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

    explicit WindowRig(const VirtualDrive& drive) {
        App();
        std::string error;
        vm = MakeVirtualMachine(drive.profile, clock, 0x170, 0x376, error);
        if (!vm) ADD_FAILURE() << error;
        ata.io = vm.get();
        ata.clock = &clock;
        shell = std::make_unique<Shell>(ata, time);
        window = std::make_unique<TFm>(*shell);
        StartupOptions o = Options();
        o.speakerPorts = vm.get();
        started = window->Startup(o).ok;
        disk = std::make_unique<PortDiskDevice>(*vm, clock, 0x170);
        window->Passport().SetDiskDevice(disk.get());
        if (drive.page >= 0) window->MainPage()->setCurrentIndex(drive.page);
    }

    StartupOptions Options() const {
        StartupOptions o;
        o.programDir = dir.path();
        o.kernelRelease = "6.1.0";
        o.measureCpuMHz = [] { return 2993.12; };
        return o;
    }
    StartupResult Start(bool ports = false) {
        StartupOptions o = Options();
        o.wantPorts = ports;
        return window->Startup(o);
    }

    void WriteSettings(const std::string& text) const { std::ofstream(dir.path() / "kvl32.ini") << text; }
    std::string SettingsText() const {
        std::ifstream in(dir.path() / "kvl32.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    template <class T>
    T* C(const char* name) const { return window->C<T>(name); }
    void Click(const char* name) { C<QPushButton>(name)->click(); }

    // The log, as the shell keeps it.
    size_t LogRows() const { return shell->log.RowCount(); }
    LogRowView LastLog() const { return shell->log.Row(shell->log.RowCount() - 1); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < shell->log.RowCount(); ++i) out.push_back(shell->log.Row(i).text);
        return out;
    }
    size_t IndexOf(const std::string& line, size_t from = 0) const {
        const auto lines = Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        return std::string::npos;
    }
    bool Logged(const std::string& text) const { return IndexOf(text) != std::string::npos; }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : Lines()) n += line == text;
        return n;
    }

    // The passport list and panes.
    void Press() { Click("PASSBtn"); }
    QTreeWidget* Psp() const { return C<QTreeWidget>("Psp"); }
    QString Text(int row, int column) const { return Psp()->topLevelItem(row)->text(column); }
    QStringList Column(int column) const {
        QStringList out;
        for (int i = 0; i < Psp()->topLevelItemCount(); ++i) out << Text(i, column);
        return out;
    }
    // The colour a cell is drawn in: its own, or the list's font colour.
    uint32_t Ink(int row, int column) const {
        const QVariant v = Psp()->topLevelItem(row)->data(column, Qt::ForegroundRole);
        const QColor c = v.isValid() ? v.value<QBrush>().color() : Psp()->palette().color(QPalette::Text);
        return static_cast<uint32_t>(c.rgb() & 0xFFFFFF);
    }
    QString Pane(const char* name) const { return C<QLabel>(name)->text(); }

    // The surface scan.
    ScanBinding& Scan() { return window->Scan(); }
    ScanSession& Session() { return window->Scan().Session(); }
    void Range(const char* start, const char* end) {
        C<QLineEdit>("StartLbaEdit")->setText(QString::fromLatin1(start));
        C<QLineEdit>("EndLbaEdit")->setText(QString::fromLatin1(end));
    }
    bool UnderWay() { return Session().WorkerOutstanding() || Session().coord.flags.ScanActive; }
    // Runs the window's pump until the scan is over (a generous real-time bound against a hang).
    bool Finish() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (UnderWay() || Scan().Pumping()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Scan().Pump();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        return true;
    }
    // Pumps until the map holds at least `cells` cells.
    bool WaitForCells(uint64_t cells) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Session().map.Size() < cells) {
            if (std::chrono::steady_clock::now() > until || !UnderWay()) return false;
            Scan().Pump();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        Scan().Pump();
        return true;
    }
    // The first start reads the passport of a drive not seen before, which puts its size into End;
    // a start broken at once gets that behind us.
    void MeetTheDrive() {
        Click("ScanStartBtn");
        Click("BreakBtn");
        ASSERT_TRUE(Finish());
    }
    // The map grid, and the fill it paints for map cell `index` (in view).
    ui::BlockMapView* Grid() const { return C<ui::BlockMapView>("Grid"); }
    QColor CellColour(int index) {
        const QImage image = Grid()->viewport()->grab().toImage();
        const QRect r = Grid()->CellRect(static_cast<uint64_t>(index));
        return image.pixelColor(r.left() + 1, r.top() + 1);
    }

    TempDir dir;
    VirtualClock clock{2993.12};
    ScriptedPortSpace io{&clock};
    std::unique_ptr<VirtualMachine> vm;
    FixedTimeSource time{LocalDateTime{2026, 12, 12, 10, 20, 30}};
    AtaContext ata;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<PortDiskDevice> disk;
    std::unique_ptr<TFm> window;
    bool started = false;
};

}  // namespace kvl::test
