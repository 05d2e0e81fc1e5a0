#pragma once
// The drive report in the window: the session record filled as the user works (S.M.A.R.T. reads
// from the drive, every scan and seek test that ends) and "Save report" on the log's pop-up menu
// (Ctrl+R), which reads S.M.A.R.T. once more when the drive is idle and writes the file the user
// names: HTML, or JSON or PDF by the name's suffix.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "report/session_record.h"

namespace kvl {

class TFm;
class Shell;
struct DriveServices;
struct ProgramOptions;

// How the window reaches the drive, as its command line asked.
ReportAccess AccessOfProgram(const ProgramOptions& o);

class ReportBinding : public QObject {
public:
    ReportBinding(TFm& window, Shell& shell, DriveServices& services);
    ~ReportBinding() override;

    SessionRecorder& Recorder() { return recorder_; }
    // How the program reaches the drive (set once at start-up).
    void SetAccess(ReportAccess access) { recorder_.Record().access = std::move(access); }

    // "Save report": the file dialog, then Save. False when cancelled or not written.
    bool SaveClicked();
    // The report as it stands, with the "after" read when the drive is idle, into `path`.
    bool Save(const QString& path);
    // The save dialog (tests put their own here): proposed name, filters -> file name.
    using SaveDialog = std::function<QString(const QString& proposed, const QString& filters)>;
    void SetSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

    static constexpr const char* kFilters = "HTML report (*.html);;JSON (*.json);;PDF (*.pdf)";

private:
    void ScanRunning(bool running);
    void RecordEndedRun();
    void SeekRunning(bool running);
    void RecordEndedSeek();
    DriveSession Snapshot();

    TFm& w_;
    Shell& shell_;
    DriveServices& services_;
    SessionRecorder recorder_;
    SaveDialog saveDialog_;
    std::string scanStarted_;
    int64_t scanStartMs_ = 0;
    // A scan whose buttons said "Start" before its worker had ended: its times, recorded with
    // the rest once the worker has ended.
    std::optional<TestRunTimes> endedRun_;
    std::string seekStarted_;
    int64_t seekStartMs_ = 0;
};

}  // namespace kvl
