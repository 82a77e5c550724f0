#include "app/ui/views/kelto_box_painter.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

namespace {

struct BoxKey {
    double x, y, width, height, radius, borderWidth, dpr;
    QRgb fill, border;
    friend bool operator==(const BoxKey&, const BoxKey&) = default;
};

size_t qHash(const BoxKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.x, k.y, k.width, k.height, k.radius, k.borderWidth, k.dpr, k.fill, k.border);
}

void paintDirect(QPainter& painter, const KeltoBox& box) {
    QPainterPath path;
    path.addRoundedRect(box.rect, box.radius, box.radius);
    if (box.fill.alpha() > 0) painter.fillPath(path, box.fill);
    if (box.border.alpha() > 0 && box.borderWidth > 0) painter.strokePath(path, QPen(box.border, box.borderWidth));
}

}  // namespace

KeltoBox KeltoBoxPainter::inside(const QRectF& area, double radius, const QColor& fill, const QColor& border,
                                 double borderWidth) {
    return {area.adjusted(0.5, 0.5, -0.5, -0.5), radius, fill, border, borderWidth};
}

void KeltoBoxPainter::paint(QPainter& painter, const KeltoBox& box) {
    if (box.rect.isEmpty()) return;
    // Under scaling or rotation a cached image would blur: draw it directly.
    if (painter.transform().type() > QTransform::TxTranslate) return paintDirect(painter, box);
    // Placed in device pixels, so a fractional translation keeps the coverage.
    const QTransform world = painter.transform();
    const QRectF rect = box.rect.translated(world.dx(), world.dy());
    const double reach = box.borderWidth / 2 + 1;  // antialiasing and the outer half of the stroke
    const QRectF bounds = rect.adjusted(-reach, -reach, reach, reach);
    const QPointF origin(std::floor(bounds.left()), std::floor(bounds.top()));
    const QPointF shift = rect.topLeft() - origin;
    const QSize size(int(std::ceil(bounds.right() - origin.x())), int(std::ceil(bounds.bottom() - origin.y())));
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const BoxKey key{shift.x(),       shift.y(), rect.width(),    rect.height(),    box.radius,
                     box.borderWidth, dpr,       box.fill.rgba(), box.border.rgba()};
    static QCache<BoxKey, QImage> cache(4 * 1024 * 1024);  // cost in pixels
    const qsizetype cost = qsizetype(std::ceil(size.width() * dpr)) * qsizetype(std::ceil(size.height() * dpr));
    if (cost > cache.maxCost() / 8) return paintDirect(painter, box);  // too large to be worth keeping
    QImage* image = cache.object(key);
    if (!image) {
        image = new QImage(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                           QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
        image->fill(Qt::transparent);
        {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            paintDirect(p, {QRectF(shift, box.rect.size()), box.radius, box.fill, box.border, box.borderWidth});
        }
        cache.insert(key, image, cost);
    }
    painter.setWorldTransform(QTransform());
    painter.drawImage(origin, *image);
    painter.setWorldTransform(world);
}

}  // namespace kelto
