#include "host/kelto_window_geometry.h"

#include <algorithm>

namespace kelto::KeltoWindowGeometry {

QSize minimumSizeFor(const QRect& visible) {
    return {std::min(visible.width(), kMinimumWidth), std::min(visible.height(), kMinimumHeight)};
}

QRect constrained(const QRect& frame, const QRect& visible) {
    const QSize minimum = minimumSizeFor(visible);
    const int width = std::min(std::max(frame.width(), minimum.width()), visible.width());
    const int height = std::min(std::max(frame.height(), minimum.height()), visible.height());
    // Right and bottom edges as offsets (QRect::right() is one less).
    const int maxX = visible.x() + visible.width();
    const int maxY = visible.y() + visible.height();
    const int x = std::min(std::max(frame.x(), visible.x()), maxX - width);
    const int y = std::min(std::max(frame.y(), visible.y()), maxY - height);
    return {x, y, width, height};
}

QRect defaultFrame(const QRect& visible) {
    const int width = std::min(visible.width(), kDefaultWidth);
    const int height = std::min(visible.height(), kDefaultHeight);
    const int x = visible.x() + visible.width() / 2 - width / 2;
    const int y = visible.y() + visible.height() / 2 - height / 2;
    return {x, y, width, height};
}

}  // namespace kelto::KeltoWindowGeometry
