#pragma once
// The surface scan in the window: the Tests page's controls and Setup's scan switches bound to
// the scan core, the read-outs, counters and block map shown from what the worker publishes.
// A timer hands the worker's output to the window (coalesced: the newest values, every map cell
// and every log line); the worker never waits for the window.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "base/random.h"
#include "scan/scan_control.h"
#include "scan/scan_options.h"

namespace kvl {

class TFm;
class Shell;
struct DrivePassport;
class WindowEventLog;
struct DriveServices;

namespace ui {
class BlockMapView;
class GraphView;
}

class ScanBinding : public QObject, public ScanView, public ScanHost {
public:
    // How often the window takes the worker's output while a scan is under way.
    static constexpr int kPumpMs = 50;

    ScanBinding(TFm& window, Shell& shell, DriveServices& services, WindowEventLog& log);
    ~ScanBinding() override;

    ScanSession& Session() { return session_; }
    ui::BlockMapView* MapView() const { return map_; }

    // A passport read: the scan takes the drive's facts and class bounds and shows the bounds;
    // `maxLba` is the end box's new value when the read set the test limits.
    void PassportRead(const DrivePassport& p);
    void ShowTestLimits(int64_t maxLba);
    // Start-up: the designed direction, the timer's class bounds, the power adaptor's state.
    void ResetDirection();
    void RecomputeBounds();
    void ProbeAdaptor();
    // The adaptor's state in the Power button's font.
    void ShowAdaptor();

    // Break All (the side panel's button, Esc, the close).
    void BreakAll();
    // The close: a broken worker ends before the window goes (the window keeps being serviced).
    void WaitForWorker();
    // One tick of the pump: the queued log lines, the worker's output, the end of a pass.
    void Pump();
    // ClearSpeedGraph (start-up): the core's picture cleared and shown.
    void ClearSpeedGraph();
    // DisGridChkClick: the map or the graph, with their cursors and pointer wiring.
    void DisGridChkClick(bool checked);
    // GfMulClick: the graph's scale and its y labels.
    void GfMulClick(int item);
    // GFMouseMove: the read-out of the pointer at (x, y) on the graph.
    void GFMouseMove(int x, int y);
    bool Pumping() const { return pump_.isActive(); }

    // Told when a scan starts (true) and when its buttons say it has ended (false): after Break
    // All its worker may still be finishing its block.
    std::function<void(bool running)> onRunningChanged;
    // Told when the worker has ended and the session's records are final.
    std::function<void()> onWorkerEnded;
    // The warning before anything is written (a write scan, or Remap / Erase of bad blocks);
    // null shows the modal Yes/No box.
    std::function<bool(const std::string& warning, const std::string& range)> confirmWrite;
    // The pop-up menus' save dialog: the suggested name -> the chosen file (empty: cancelled);
    // null shows the modal file dialog.
    std::function<QString(const QString& suggested)> savePictureDialog;

    // ScanView
    void ShowDisplay(const ScanDisplay& d) override;
    void MapGrew(uint64_t cells) override;
    void Bell() override;
    void WorkerEnded() override {
        if (onWorkerEnded) onWorkerEnded();
    }
    // ScanHost
    bool GetPassport(ScanDriveFacts& facts, ScanOptions& options) override;
    bool ConfirmWrite(const std::string& warning, const std::string& range) override;
    bool ConfirmRepair(const std::string& warning, const std::string& range) override {
        return ConfirmWrite(warning, range);
    }
    void OptionsChanged(const ScanOptions& o) override;
    void Lba48SwitchedOff() override;
    std::string TimeOfDay() override;
    void BreakOthers() override;
    void EndSeekTest() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BindSetUp();
    void BindRun();
    void BindSetupPage();
    void ShowStartTime();
    void ShowRunOnlyControls(bool running);
    void StartClicked();
    void ReadTextBoxes();
    void ShowOptions();
    void ShowBounds();
    void ShowLook(const DirectionLook& look);
    void Blink();
    void BindMapAndGraph();
    void ShowGraph();
    void SavePicture(bool map);

    TFm& w_;
    Shell& shell_;
    DriveServices& services_;
    WindowEventLog& log_;
    Random random_;
    ScanSession session_;
    QTimer pump_;
    ui::BlockMapView* map_ = nullptr;
    ui::GraphView* graph_ = nullptr;
    uint64_t graphShown_ = 0;  // the graph picture's version on screen
    bool inPump_ = false;
    int startTimeShown_ = 0;  // non-zero while the remaining-time LED shows the start time
    bool wasRunning_ = false;
    int adaptorShown_ = -1;  // what PowerBtn shows: 1 on, 0 off, -1 not yet shown
};

}  // namespace kvl
