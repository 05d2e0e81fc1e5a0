#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include "app/main_window.h"
#include "app/scan_binding.h"

namespace kvl {
namespace {

// The Tests page with a scan on it: the drive's first blocks, then Break All.
void ScanForTheShot(TFm& window) {
    ScanSession& s = window.Scan().Session();
    window.C<QPushButton>("ScanStartBtn")->click();
    while ((s.WorkerOutstanding() || s.coord.flags.ScanActive) && s.map.Size() < 32 * 24)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    window.BreakAll();
    window.Scan().WaitForWorker();
    while (s.WorkerOutstanding() || window.Scan().Pumping()) window.Scan().Pump();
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
        QApplication::processEvents();
        const QPixmap shot = window.grab();
        if (shot.save(QDir(dir).filePath(QStringLiteral("page-%1.png").arg(QString::fromLatin1(kFiles[i])))))
            ++written;
    }
    pages->setCurrentIndex(previous);
    return written;
}

}  // namespace kvl
