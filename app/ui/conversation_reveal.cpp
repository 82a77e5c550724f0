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

QPainterPath conversationRevealPath(const QSizeF& size, double t) {
    QPainterPath path;
    if (t >= 1) {
        path.addRect(QRectF(QPointF(0, 0), size));
        return path;
    }
    const double tc = std::clamp(t, 0.0, 1.0);
    const QPointF c(size.width() / 2, size.height() / 2);
    const double R = std::hypot(size.width(), size.height()) / 2 + 12;
    const double bulge = std::sin(M_PI * tc) / M_PI;
    for (int i = 0; i <= 180; ++i) {
        // From the upper right, clockwise on screen; the last point repeats
        // the first.
        const double theta = 2 * M_PI * i / 180 - M_PI / 4;
        const double lag = 0.14 * (1 - std::cos(theta + M_PI / 4));
        const double u = std::clamp(tc - lag * bulge, 0.0, 1.0);
        const double r = conversationEase(u) * R;
        const QPointF point = c + r * QPointF(std::cos(theta), std::sin(theta));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

}  // namespace kelto
