#include <QApplication>
#include <QTabWidget>
#include <QGroupBox>
#include <cstdio>

#include "app/main_window.h"
#include "app/screenshots.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvelin 4.0"));
    kvl::TFm window;
    const QStringList args = QApplication::arguments();
    const int shots = args.indexOf(QStringLiteral("--screenshots"));
    if (shots > 0 && shots + 1 < args.size()) {
        window.show();
        for (int i = 0; i < window.MainPage()->count(); ++i) { QSize m = window.MainPage()->widget(i)->minimumSizeHint(); std::fprintf(stderr, "page %d min %dx%d\n", i, m.width(), m.height()); }
        for (int i : {0, 2}) for (QWidget* w : window.MainPage()->widget(i)->findChildren<QWidget*>()) { QSize m = w->minimumSizeHint(); if (m.width() > 60 && i == 0) std::fprintf(stderr, "  %d %s %s min %d\n", i, w->metaObject()->className(), qPrintable(w->objectName()), m.width()); }
        std::fprintf(stderr, "win %dx%d min %dx%d\n", window.width(), window.height(), window.minimumSizeHint().width(), window.minimumSizeHint().height());
        return kvl::SaveScreenshots(window, args[shots + 1]) == 6 ? 0 : 1;
    }
    window.show();
    return app.exec();
}
