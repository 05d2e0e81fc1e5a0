#pragma once
// The register indicators at the foot of the window: the Status row with its lamps and value,
// the Error row with its captions and value.
#include <QBoxLayout>
#include <QWidget>
#include <cstdint>

namespace kvl::ui {

class ControlSet;

class RegisterPanel : public QWidget {
public:
    RegisterPanel(ControlSet& c, QWidget* parent);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool OneLineFits(int width) const;

    QBoxLayout* rows_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QWidget* errorRow_ = nullptr;
};

}  // namespace kvl::ui
