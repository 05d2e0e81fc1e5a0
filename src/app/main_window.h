#pragma once
#include <QMainWindow>

namespace kvl {

// The main window.
class TFm : public QMainWindow {
    Q_OBJECT
public:
    explicit TFm(QWidget* parent = nullptr);
};

}  // namespace kvl
