#include "app/ui/views/painted_blend.h"

#include <QImage>
#include <QPainter>

namespace kelto::paintedblend {

QColor over(const QColor& top, const QColor& below) {
    // Asked on every paint with the same few pairs: the last one is kept.
    static QRgb lastTop = 0, lastBelow = 0, lastResult = 0;
    static bool known = false;
    const QRgb t = top.rgba(), b = below.rgba();
    if (known && t == lastTop && b == lastBelow) return QColor::fromRgba(lastResult);
    // Blended by Qt itself, in the backing store's format.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(below);
    {
        QPainter painter(&pixel);
        painter.fillRect(QRect(0, 0, 1, 1), top);
    }
    lastTop = t;
    lastBelow = b;
    lastResult = pixel.pixel(0, 0);
    known = true;
    return QColor::fromRgba(lastResult);
}

}  // namespace kelto::paintedblend
