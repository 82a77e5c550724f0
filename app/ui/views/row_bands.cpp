#include "app/ui/views/row_bands.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace kelto::rowbands {

namespace {

// Logical rows a band takes, or 0 when the painter has to draw whole: band
// edges land on device rows only under a translation or a whole scale.
int bandRows(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) return 0;
    const double scale = t.m22();
    if (scale < 1 || t.m11() != scale || scale != std::floor(scale)) return 0;
    if (t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return 0;
    return std::max(1, int(kRows / scale));
}

}  // namespace

void fillRect(QPainter& painter, const QRect& rect, const QColor& color) {
    const int rows = bandRows(painter);
    if (rows == 0 || rect.height() <= rows) {
        painter.fillRect(rect, color);
        return;
    }
    for (int y = rect.top(); y <= rect.bottom(); y += rows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(rows, rect.bottom() + 1 - y)), color);
}

void drawImage(QPainter& painter, QPoint at, const QImage& image) {
    // Unscaled only: a scaled image's band edges would be sampled apart.
    const int rows = painter.deviceTransform().type() <= QTransform::TxTranslate && image.devicePixelRatio() == 1
                         ? bandRows(painter)
                         : 0;
    if (rows == 0 || image.height() <= rows) {
        painter.drawImage(at, image);
        return;
    }
    for (int y = 0; y < image.height(); y += rows)
        painter.drawImage(QPoint(at.x(), at.y() + y), image,
                          QRect(0, y, image.width(), std::min(rows, image.height() - y)));
}

}  // namespace kelto::rowbands
