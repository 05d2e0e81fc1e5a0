#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include "app/main_window.h"

namespace kvl {

int SaveScreenshots(TFm& window, const QString& dir) {
    static const char* const kFiles[] = {"standart", "smart", "tests", "advanced", "setup", "about"};
    QDir().mkpath(dir);
    QTabWidget* pages = window.MainPage();
    const int previous = pages->currentIndex();
    window.RefreshIndicators();  // the indicators as the first tick shows them
    int written = 0;
    for (int i = 0; i < pages->count() && i < 6; ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const QPixmap shot = window.grab();
        if (shot.save(QDir(dir).filePath(QStringLiteral("page-%1.png").arg(QString::fromLatin1(kFiles[i])))))
            ++written;
    }
    pages->setCurrentIndex(previous);
    return written;
}

}  // namespace kvl
