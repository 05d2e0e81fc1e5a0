#pragma once
// The speed graph image of the Tests page: a fixed 376 x 369 picture with a dotted grid.
#include <QLabel>
#include <QPixmap>

namespace kvl::ui {

class GraphView : public QLabel {
    Q_OBJECT
public:
    static constexpr int kWidth = 376;
    static constexpr int kHeight = 369;

    explicit GraphView(QWidget* parent);
    // Black, the dark shadow border and the dotted grid: 16 vertical and 15 horizontal lines.
    void ClearSpeedGraph();
    QPixmap& Canvas() { return canvas_; }
    void Repaint() { setPixmap(canvas_); }

private:
    QPixmap canvas_;
};

}  // namespace kvl::ui
