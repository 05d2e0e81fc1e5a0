#include "app/main_window.h"

namespace kvl {

TFm::TFm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Fm");
    setWindowTitle("Korvelin 4.0");
    resize(750, 525);
}

}  // namespace kvl
