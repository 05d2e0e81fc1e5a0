#pragma once
// The main window TFm: the status panes on top, the pages with the side panel, and the
// indicators and the event log at the foot.
#include <QMainWindow>
#include <memory>

#include "app/controls.h"

class QTabWidget;

namespace kvl {

class TFm : public QMainWindow {
    Q_OBJECT
public:
    explicit TFm(QWidget* parent = nullptr);
    ~TFm() override;

    ui::ControlSet& Controls() { return controls_; }
    template <class T>
    T* C(const char* name) const { return controls_.Get<T>(name); }
    QTabWidget* MainPage() const;

private:
    void BuildUi();

    ui::ControlSet controls_;
};

}  // namespace kvl
