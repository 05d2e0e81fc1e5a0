/*
 * Implements the drive code's UI hooks for Qt. Each hook acts only when called on the
 * application's own thread, and both do nothing when no application exists.
 */
#include "app/qt_ui_hooks.h"

#include <QCoreApplication>
#include <QThread>

namespace kvl {
namespace {

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void QtUiHooks::ProcessEvents() {
    if (OnUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUiHooks::RefreshIndicators() {
    if (OnUiThread() && refresh_) refresh_();
}

}  // namespace kvl
