/*
 * Draws the growing opening as a ring of points whose distance from the centre follows the eased
 * progress, each direction with its own delay. Once the progress is complete, a plain rectangle
 * replaces the ring.
 */
#include "app/ui/conversation_reveal.h"

#include <algorithm>
#include <cmath>

namespace kelto {

double conversationEase(double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

std::array<QPointF, 181> conversationRevealPoints(const QSizeF& size, double t) {
    const double tc = std::clamp(t, 0.0, 1.0);
    const QPointF c(size.width() / 2, size.height() / 2);
    // Half the diagonal reaches the corners and 12 goes past them: 600 × 800 gives 500 + 12 = 512.
    const double R = std::hypot(size.width(), size.height()) / 2 + 12;
    // Zero at both ends and about 0.318 halfway, so the ring starts as a point and ends as a true
    // circle.
    const double bulge = std::sin(M_PI * tc) / M_PI;
    std::array<QPointF, 181> points;
    for (int i = 0; i <= 180; ++i) {
        const double theta = 2 * M_PI * i / 180 - M_PI / 4;
        // No lag toward the upper right, the most (0.28) toward the lower left.
        const double lag = 0.14 * (1 - std::cos(theta + M_PI / 4));
        const double u = std::clamp(tc - lag * bulge, 0.0, 1.0);
        const double r = conversationEase(u) * R;
        points[i] = c + r * QPointF(std::cos(theta), std::sin(theta));
    }
    return points;
}

QPainterPath conversationRevealPath(const QSizeF& size, double t) {
    QPainterPath path;
    if (t >= 1) {
        path.addRect(QRectF(QPointF(0, 0), size));
        return path;
    }
    const auto points = conversationRevealPoints(size, t);
    path.moveTo(points[0]);
    for (int i = 1; i <= 180; ++i) path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

}  // namespace kelto
