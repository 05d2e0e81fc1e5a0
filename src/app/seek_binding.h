#pragma once
// The seek test and the acoustic management strip in the window: the seek panel's controls on
// the Standart page bound to the seek core, the read-outs shown from what the worker publishes.
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "seek/aam.h"
#include "seek/seek_control.h"

namespace kvl {

class TFm;
class Shell;
class WindowEventLog;
struct DriveServices;

class SeekBinding : public QObject, public SeekView, public SeekHost, public AamView {
public:
    static constexpr int kPumpMs = 50;

    SeekBinding(TFm& window, Shell& shell, DriveServices& services, WindowEventLog& log, Random& random);
    ~SeekBinding() override;

    SeekSession& Session() { return session_; }
    AamStrip& Strip() { return strip_; }

    // SeekBtn: starts a test, or Break All while one runs.
    void SeekBtnClicked();
    // The scan start ends a running seek test (its line), before the scan uses the drive.
    void EndForScan();
    // Break All's part.
    void BreakAll();
    // The close: the worker ends before the window goes.
    void WaitForWorker();
    // The end of the range changed (a host protected area set) while a test runs.
    void RangeEndChanged(int64_t endLba) { SetRunningSeekEnd(session_, endLba); }
    void Pump();
    bool Pumping() const { return pump_.isActive(); }

    // The warning of the fourth mode; null shows the modal Yes/No box.
    std::function<bool(const std::string& warning)> confirmWrite;
    // Told when a test starts (true) and when its button says it has ended (false).
    std::function<void(bool running)> onRunningChanged;
    // Told when the worker has ended and the test's records are final (also when the scan start
    // ended it).
    std::function<void()> onWorkerEnded;

    // SeekView
    void ShowDisplay(const SeekDisplay& d) override;
    void OptionsChanged(const SeekOptions& o) override;
    void Bell() override;
    void WorkerEnded() override {
        if (onWorkerEnded) onWorkerEnded();
    }
    // SeekHost
    void EndScan() override;
    bool GetPassport(SeekDriveFacts& facts, SeekOptions& options) override;
    int32_t ReadTemperature() override;
    bool ConfirmWrite(const std::string& warning) override;
    void Lba48SwitchedOff() override;
    void ProcessEvents() override;
    // AamView
    void MoveTrack(int position) override;
    void ShowLed(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Bind();
    void ReadBoxes();

    TFm& w_;
    Shell& shell_;
    DriveServices& services_;
    WindowEventLog& log_;
    SeekSession session_;
    AamStrip strip_;
    QTimer pump_;
    bool inPump_ = false;
    bool wasRunning_ = false;
};

}  // namespace kvl
