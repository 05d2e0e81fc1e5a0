#pragma once
// The six pages of `MainPage`. Each page creates its named controls through the control set
// and lays them out; the window binds the behaviour.
#include <QWidget>

namespace kvl::ui {

class ControlSet;

class StandartPage : public QWidget {
public:
    StandartPage(ControlSet& c, QWidget* parent);
};

class SmartPage : public QWidget {
public:
    SmartPage(ControlSet& c, QWidget* parent);
};

class TestsPage : public QWidget {
public:
    TestsPage(ControlSet& c, QWidget* parent);
};

class AdvancedPage : public QWidget {
public:
    AdvancedPage(ControlSet& c, QWidget* parent);
};

class SetupPage : public QWidget {
public:
    SetupPage(ControlSet& c, QWidget* parent);
};

class AboutPage : public QWidget {
public:
    explicit AboutPage(QWidget* parent);
};

}  // namespace kvl::ui
