#pragma once
// The speed graph image of the Tests page (`GF`, 376 x 369): it shows the picture the scan core
// draws; the axis labels are its children. Cross cursor; the pointer's read-out when wired.
#include <QLabel>
#include <functional>

namespace kvl {
class PixelImage;
}

namespace kvl::ui {

class GraphView : public QLabel {
    Q_OBJECT
public:
    static constexpr int kWidth = 376;
    static constexpr int kHeight = 369;

    explicit GraphView(QWidget* parent);
    void Show(const PixelImage& picture);
    // GFMouseMove: called with the pointer's place while wired, or nothing.
    std::function<void(int x, int y)> onMouseMove;
    // The pop-up menu's "Save picture...".
    std::function<void()> onSavePicture;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

// The picture as a Qt image (for the window and its tests).
QImage ToQImage(const PixelImage& picture);

}  // namespace kvl::ui
