#pragma once
// The register indicators at the foot of the window: the Status row with its lamps and value,
// the Error row with its captions and value.
#include <QWidget>
#include <cstdint>

namespace kvl::ui {

class ControlSet;

class RegisterPanel : public QWidget {
public:
    RegisterPanel(ControlSet& c, QWidget* parent);
};

}  // namespace kvl::ui
