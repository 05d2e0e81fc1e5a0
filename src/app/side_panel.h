#pragma once
// The side panel (Break All, Sleep, Recall, Reset, Passp, Power, and Report) and the status panes on top.
#include <QWidget>

namespace kvl::ui {

class ControlSet;

class SidePanel : public QWidget {
public:
    SidePanel(ControlSet& c, QWidget* parent);
};

class StatusPanes : public QWidget {
public:
    StatusPanes(ControlSet& c, QWidget* parent);
};

}  // namespace kvl::ui
