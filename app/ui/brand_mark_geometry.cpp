#include "app/ui/brand_mark_geometry.h"

#include <algorithm>

namespace kelto::brandmark {

namespace {

constexpr double kRadius = 168;

// Qt measures arc angles anticlockwise on screen from three o'clock.
QPainterPath designPath() {
    QPainterPath path(QPointF(518.79, 305.81));
    // The ring: clockwise on screen from the upper right round to its top.
    path.arcTo(QRectF(400 - kRadius, 424.6 - kRadius, 2 * kRadius, 2 * kRadius), 45, -315);
    // The tail: anticlockwise on the circle above, from its bottom to the
    // upper right.
    path.arcTo(QRectF(400 - kRadius, 88.6 - kRadius, 2 * kRadius, 2 * kRadius), 270, 45);
    return path;
}

}  // namespace

Drawing drawingFor(const QSizeF& size, bool tight) {
    static const QPainterPath design = designPath();
    const double m = std::min(size.width(), size.height());
    const double s = m / (tight ? kTightSide : kDesignSide);
    QTransform t;
    t.translate((size.width() - kDesignSide * s) / 2, (size.height() - kDesignSide * s) / 2);
    t.scale(s, s);
    return {t.map(design), kStrokeWidth * s};
}

}  // namespace kelto::brandmark
