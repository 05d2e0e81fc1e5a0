/*
 * Turns the scan core's flat pixel picture into a Qt image and shows it in a fixed-size label that
 * starts out black. Pointer moves and the pop-up menu's one entry reach the owner only through the
 * two callbacks, and each does nothing while its callback is unset.
 */
#include "app/graph_view.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include "base/pixel_image.h"

namespace kvl::ui {

QImage ToQImage(const PixelImage& picture) {
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    const std::vector<uint32_t>& px = picture.Pixels();
    for (int y = 0; y < picture.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Row y starts at y * Width in the flat vector, and each pixel is forced fully opaque. For
        // example, pixel (3, 2) of a 376-wide picture is px[2 * 376 + 3] = px[755].
        for (int x = 0; x < picture.Width(); ++x)
            line[x] = 0xFF000000u | px[static_cast<size_t>(y) * static_cast<size_t>(picture.Width()) + static_cast<size_t>(x)];
    }
    return image;
}

GraphView::GraphView(QWidget* parent) : QLabel(parent) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    QPixmap black(kWidth, kHeight);
    black.fill(Qt::black);
    setPixmap(black);
}

void GraphView::Show(const PixelImage& picture) { setPixmap(QPixmap::fromImage(ToQImage(picture))); }

void GraphView::mouseMoveEvent(QMouseEvent* e) {
    // The pointer's position is truncated to whole pixels before it reaches the callback.
    if (onMouseMove) onMouseMove(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    QLabel::mouseMoveEvent(e);
}

void GraphView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Save picture..."), this, [this] {
        if (onSavePicture) onSavePicture();
    });
    menu.exec(e->globalPos());
}

}  // namespace kvl::ui
