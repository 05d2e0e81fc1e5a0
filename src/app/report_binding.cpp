/*
 * Collects what happens in the window into a session record and saves it as JSON, PDF or HTML. The
 * constructor hooks the SMART, scan and seek bindings' callbacks, so each drive read and each
 * ended test run reaches recorder_; the destructor clears those hooks again. Scan and seek runs
 * are timed from their start callbacks but recorded only once their worker has ended, and Snapshot
 * waits for a run that was just broken off. Save takes the snapshot, with the passport, log and
 * access details, and picks the format from the file's extension.
 */
#include "app/report_binding.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QUrl>

#include "app/drive_services.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/program.h"
#include "app/scan_binding.h"
#include "app/seek_binding.h"
#include "app/smart_binding.h"
#include "report/base64.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "shell/program_title.h"
#include "shell/shell.h"

namespace kvl {

namespace {

// An existing file is truncated. The write succeeds only when every byte was written and flushed.
bool WriteBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) && f.flush();
}

// Qt's own printing of the page; its pictures are handed over under the page's data: names.
bool WritePdf(const QString& path, const DriveSession& s) {
    QTextDocument doc;
    for (const ScanRunRecord& r : s.scans) {
        for (const std::string* png : {&r.mapPng, &r.graphPng}) {
            // A run without a map or a graph adds nothing for it.
            if (png->empty()) continue;
            const QUrl url(QString::fromStdString("data:image/png;base64," + Base64Encode(*png)));
            doc.addResource(QTextDocument::ImageResource, url,
                            QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size())));
        }
    }
    doc.setHtml(QString::fromStdString(SessionHtml(s)));
    QPdfWriter pdf(path);
    if (!pdf.setPageSize(QPageSize(QPageSize::A4))) return false;
    pdf.setTitle(QStringLiteral("Drive report"));
    doc.print(&pdf);
    // print returns nothing, so success is judged by a non-empty file on disk.
    return QFile::exists(path) && QFile(path).size() > 0;
}

}  // namespace

// Follows the same precedence as UnderTestText: device, then ports, then the virtual drive.
ReportAccess AccessOfProgram(const ProgramOptions& o) {
    if (!o.device.empty()) return {"pass-through", o.device};
    if (o.ports) return {"ports", ""};  // the channel's ports are taken when the report is made
    return {"virtual drive", o.simProfile.empty() ? "default profile" : "profile " + o.simProfile};
}

ReportBinding::ReportBinding(TFm& window, Shell& shell, DriveServices& services)
    : w_(window), shell_(shell), services_(services) {
    w_.Smart().onDriveRead = [this](const SmartClick&) {
        // A SMART read is recorded only when SnapshotOf yields a snapshot.
        if (auto snap = SnapshotOf(w_.Smart().State(), ReportTimeText(shell_.time.Now()))) recorder_.SmartRead(*snap);
    };
    w_.Scan().onRunningChanged = [this](bool running) { ScanRunning(running); };
    w_.Scan().onWorkerEnded = [this] { RecordEndedRun(); };
    w_.Seek().onRunningChanged = [this](bool running) { SeekRunning(running); };
    w_.Seek().onWorkerEnded = [this] { RecordEndedSeek(); };
    auto* save = w_.C<QAction>("SaveReport1");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    save->setShortcutContext(Qt::WindowShortcut);
    w_.addAction(save);  // the key works with the menu closed
    connect(save, &QAction::triggered, this, [this] { SaveClicked(); });
    connect(w_.C<QPushButton>("ReportBtn"), &QPushButton::clicked, this, [this] { SaveClicked(); });
}

ReportBinding::~ReportBinding() {
    w_.Smart().onDriveRead = nullptr;
    w_.Scan().onRunningChanged = nullptr;
    w_.Scan().onWorkerEnded = nullptr;
    w_.Seek().onRunningChanged = nullptr;
    w_.Seek().onWorkerEnded = nullptr;
}

// On start, the wall-clock text and the scan clock's milliseconds are noted. On stop, the duration
// is the difference: started at 1500 and stopped at 61500 gives 60000. A stop without a noted
// start is ignored.
void ReportBinding::ScanRunning(bool running) {
    ScanSession& s = w_.Scan().Session();
    if (running) {
        scanStarted_ = ReportTimeText(shell_.time.Now());
        scanStartMs_ = ScanClockMs(s.ata);
        return;
    }
    if (scanStarted_.empty()) return;
    TestRunTimes t;
    t.started = scanStarted_;
    t.ended = ReportTimeText(shell_.time.Now());
    t.durationMs = ScanClockMs(s.ata) - scanStartMs_;
    t.interrupted = s.ata.brk.BreakRequested.load();
    // endedRun_ holds the times until the worker has finished. It is recorded here if the worker
    // already has, otherwise from onWorkerEnded or from Snapshot.
    endedRun_ = t;
    scanStarted_.clear();
    // After Break All the released worker still writes its last block and results.
    if (!s.WorkerRunning()) RecordEndedRun();
}

// Does nothing without pending times, so the worker-ended hook and Snapshot may both call it and
// only the first one records.
void ReportBinding::RecordEndedRun() {
    if (!endedRun_) return;
    recorder_.ScanEnded(ScanRunOf(w_.Scan().Session(), *endedRun_));
    endedRun_.reset();
}

void ReportBinding::SeekRunning(bool running) {
    if (!running) return;  // the run is recorded when its worker has ended
    seekStarted_ = ReportTimeText(shell_.time.Now());
    seekStartMs_ = ScanClockMs(w_.Seek().Session().ata);
}

// An empty seekStarted_ means there is no run to record. Clearing it below makes any second call
// do nothing.
void ReportBinding::RecordEndedSeek() {
    if (seekStarted_.empty()) return;
    const SeekSession& s = w_.Seek().Session();
    TestRunTimes t;
    t.started = seekStarted_;
    t.ended = ReportTimeText(shell_.time.Now());
    t.durationMs = ScanClockMs(s.ata) - seekStartMs_;
    // In the window a test without a failure runs until the user (or a scan start) ends it.
    t.interrupted = s.state.SeekFailure == 0 && s.passLimit == 0 && s.endAtMs == 0;
    seekStarted_.clear();
    recorder_.SeekEnded(SeekRunOf(s, t));
}

DriveSession ReportBinding::Snapshot() {
    // A scan broken off a moment ago: its worker ends within its block, and the run belongs in.
    if (endedRun_) {
        w_.Scan().Session().WaitForWorker();
        RecordEndedRun();
    }
    // A seek test broken off a moment ago likewise.
    if (!seekStarted_.empty() && !w_.Seek().Session().display.running) {
        w_.Seek().WaitForWorker();
        w_.Seek().Pump();
    }
    // The "after" read, when nothing else uses the drive.
    if (!services_.WorkerAlive() && !services_.channel.CommandRunning()) w_.Smart().Read(false);
    DriveSession s = recorder_.Record();
    s.version = kProgramTitle;
    s.created = ReportTimeText(shell_.time.Now());
    // For the ports mode, AccessOfProgram left the detail empty. It is filled here from the
    // channel's base port, control port and master/slave bit as they are now.
    if (s.access.kind == "ports") {
        const AtaChannel& ch = shell_.ata.ch;
        s.access.detail = QString::asprintf("%X/%X, %s", ch.BasePort, ch.CtrlPort, ch.DevBit ? "slave" : "master").toStdString();
    }
    const PassportState& p = w_.Passport().State();
    // The passport goes in only once one has been read.
    if (!p.rows.empty()) s.passport = PassportOf(p);
    // The recorder's log is replaced by the shell log's rows as they are now, leaving out rows
    // with neither time nor text.
    s.log.clear();
    for (size_t i = 0; i < shell_.log.RowCount(); ++i) {
        const LogRowView r = shell_.log.Row(i);
        if (r.time.empty() && r.text.empty()) continue;
        s.log.push_back({r.time, r.text, r.error});
    }
    return s;
}

// Returns false when the dialog is cancelled. When saveDialog_ is set, it is used instead of the
// Qt dialog.
bool ReportBinding::SaveClicked() {
    // In the user's documents (the program's folder may be read-only), named after the drive.
    const ReportPassport drive = PassportOf(w_.Passport().State());
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder is used when no documents folder exists.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString proposed = QDir(folder).filePath(
        QString::fromStdString(ProposedReportName(drive.model, drive.serial, shell_.time.Now())));
    const QString filters = QString::fromLatin1(kFilters);
    const QString path = saveDialog_ ? saveDialog_(proposed, filters)
                                     : QFileDialog::getSaveFileName(&w_, QStringLiteral("Save report"), proposed, filters);
    if (path.isEmpty()) return false;
    return Save(path);
}

bool ReportBinding::Save(const QString& path) {
    const DriveSession s = Snapshot();
    const QString lower = path.toLower();
    bool ok = false;
    // The extension check ignores case. Any name not ending in .json or .pdf is written as HTML.
    if (lower.endsWith(QStringLiteral(".json"))) {
        ok = WriteBytes(path, SessionJson(s));
    } else if (lower.endsWith(QStringLiteral(".pdf"))) {
        ok = WritePdf(path, s);
    } else {
        ok = WriteBytes(path, SessionHtml(s));
    }
    const std::string name = path.toStdString();
    // Either way, the outcome and the path go to the shell's log.
    shell_.log.AddLogLine(ok ? "Report saved to " + name : "Report not saved: cannot write " + name, false,
                          ok ? kLogOk : kLogError);
    return ok;
}

}  // namespace kvl
