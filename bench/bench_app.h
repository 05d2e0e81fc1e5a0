#pragma once
// The one application object of a window benchmark, offscreen unless a platform is asked for.
#include <QApplication>
#include <QtGlobal>

namespace kvl::bench {

inline QApplication& App() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvelin-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals are gone before a static application would be.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace kvl::bench
