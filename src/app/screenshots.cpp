#include "app/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/main_window.h"
#include "app/scan_binding.h"

namespace kvl {
namespace {

// The Tests page with a scan on it: 782 blocks around the virtual drive's unreadable sector at
// 1234567 (its block in view when the scan ends, the whole range in the overview strip).
void ScanForTheShot(TFm& window) {
    ScanSession& s = window.Scan().Session();
    window.C<QLineEdit>("StartLbaEdit")->setText(QStringLiteral("1150000"));
    window.C<QLineEdit>("EndLbaEdit")->setText(QStringLiteral("1350000"));
    window.C<QPushButton>("ScanStartBtn")->click();
    QElapsedTimer bound;
    bound.start();
    while ((s.WorkerOutstanding() || s.coord.flags.ScanActive) && bound.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (s.WorkerOutstanding() || s.coord.flags.ScanActive) window.BreakAll();
    window.Scan().WaitForWorker();
    while (s.WorkerOutstanding() || window.Scan().Pumping()) window.Scan().Pump();
}

bool Save(TFm& window, const QString& dir, const char* name) {
    QApplication::processEvents();
    return window.grab().save(QDir(dir).filePath(QStringLiteral("page-%1.png").arg(QString::fromLatin1(name))));
}

}  // namespace

int SaveScreenshots(TFm& window, const QString& dir, bool virtualDrive) {
    static const char* const kFiles[] = {"standart", "smart", "tests", "advanced", "setup", "about"};
    QDir().mkpath(dir);
    QTabWidget* pages = window.MainPage();
    const int previous = pages->currentIndex();
    window.RefreshIndicators();  // the indicators as the first tick shows them
    int written = 0;
    for (int i = 0; i < pages->count() && i < 6; ++i) {
        pages->setCurrentIndex(i);
        if (i == 1 && virtualDrive) window.C<QPushButton>("SmartBtn")->click();
        if (i == 2 && virtualDrive) ScanForTheShot(window);
        if (i == 3 && virtualDrive) window.C<QPushButton>("RzBitBtn8")->click();
        written += Save(window, dir, kFiles[i]);
        if (i == 2 && virtualDrive) {
            // The same scan's speed graph.
            auto* grid = window.C<QCheckBox>("DisGridChk");
            grid->setChecked(false);
            written += Save(window, dir, "tests-graph");
            grid->setChecked(true);
        }
    }
    pages->setCurrentIndex(previous);
    return written;
}

}  // namespace kvl
