#include "app/ui/views/kelto_box_painter.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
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

// `core` grown by `dx` columns, repeating column `midX`: it lies in the
// straight run between the corners, where every column is the same.
QImage widened(const QImage& core, int midX, int dx) {
    QImage out(core.width() + dx, core.height(), core.format());
    out.setDevicePixelRatio(core.devicePixelRatio());
    const int w = core.width();
    for (int y = 0; y < core.height(); ++y) {
        const auto* from = reinterpret_cast<const quint32*>(core.constScanLine(y));
        auto* to = reinterpret_cast<quint32*>(out.scanLine(y));
        std::copy(from, from + midX, to);
        std::fill(to + midX, to + midX + dx, from[midX]);
        std::copy(from + midX, from + w, to + midX + dx);
    }
    return out;
}

// The box's image: drawn at `shift` into `size`. A wide box is drawn at the
// least width that keeps its corners and widened by whole columns, so a
// resize that changes only its width does not fill and stroke it again.
QImage boxImage(const KeltoBox& box, QPointF shift, QSize size, double dpr) {
    const auto draw = [&](double width, QSize into) {
        QImage image(QSize(int(std::ceil(into.width() * dpr)), int(std::ceil(into.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintDirect(
            p, {QRectF(shift, QSizeF(width, box.rect.height())), box.radius, box.fill, box.border, box.borderWidth});
        return image;
    };
    const double corner = std::max(0.0, box.radius) + box.borderWidth / 2 + 3;
    const double least = 2 * corner + 2;
    const int dx = int(std::floor(box.rect.width() - least));
    if (dpr != 1.0 || dx < 1) return draw(box.rect.width(), size);
    const double coreWidth = box.rect.width() - dx;
    const QSize coreSize(size.width() - dx, size.height());
    // Every width with the same fraction has the same core: a resize draws
    // it once and only widens it on later frames.
    static QCache<BoxKey, QImage> cores(32);
    const BoxKey coreKey{shift.x(),
                         shift.y(),
                         coreWidth,
                         box.rect.height(),
                         box.radius,
                         box.borderWidth,
                         double(coreSize.width() * 65536 + coreSize.height()),
                         box.fill.rgba(),
                         box.border.rgba()};
    QImage* core = cores.object(coreKey);
    if (!core) {
        core = new QImage(draw(coreWidth, coreSize));
        cores.insert(coreKey, core);
    }
    return widened(*core, int(std::floor(shift.x() + coreWidth / 2)), dx);
}

}  // namespace

QImage KeltoBoxPainter::imageForTesting(const KeltoBox& box, QPointF shift, QSize size, bool whole) {
    if (!whole) return boxImage(box, shift, size, 1.0);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintDirect(p, {QRectF(shift, box.rect.size()), box.radius, box.fill, box.border, box.borderWidth});
    return image;
}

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
    static QCache<BoxKey, QImage> cache(qsizetype{4} * 1024 * 1024);  // cost in pixels
    const qsizetype cost = qsizetype(std::ceil(size.width() * dpr)) * qsizetype(std::ceil(size.height() * dpr));
    if (cost > cache.maxCost() / 8) return paintDirect(painter, box);  // too large to be worth keeping
    QImage* image = cache.object(key);
    if (!image) {
        image = new QImage(boxImage(box, shift, size, dpr));
        cache.insert(key, image, cost);
    }
    painter.setWorldTransform(QTransform());
    painter.drawImage(origin, *image);
    painter.setWorldTransform(world);
}

}  // namespace kelto
