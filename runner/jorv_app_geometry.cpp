/*
 * Computes window rectangles from a visible frame without touching a window or screen. The first
 * placement depends on the visible frame and the cascade, while both resizes pick a target size,
 * cap it, and then clamp the current position for that new size.
 */
#include "runner/jorv_app_geometry.h"

#include <algorithm>
#include <cmath>

namespace kelto::jorvappgeometry {

namespace {

bool isWide(const QString& mode) { return mode == QLatin1String("wide"); }

// Keeps `top` where it is unless the frame would leave the visible frame;
// when it cannot fit, its bottom edge stays on the visible bottom.
int clampedTop(const QRect& visible, int top, int height) {
    return std::min(visible.y() + visible.height() - height, std::max(visible.y(), top));
}

// The left edge wins when the width does not fit, the reverse of clampedTop, because the max is
// applied last.
int clampedLeft(const QRect& visible, int left, int width) {
    return std::max(visible.x(), std::min(visible.x() + visible.width() - width, left));
}

}  // namespace

QRect firstPlacement(const std::optional<QRect>& visibleFrame, int cascade) {
    const QRect visible = visibleFrame.value_or(fallbackVisibleFrame());
    // The second modulo keeps negative cascades in range: -1 gives 5, a step of 140.
    const int step = (cascade % 6 + 6) % 6 * 28;
    const int width = int(std::floor(std::min(visible.width() * 0.4, 420.0)));
    const int height = int(std::floor(std::min(visible.height() * 0.86, 760.0)));
    const int x = visible.x() + visible.width() - width - 80 - step;
    const int y = visible.y() + 40 + step;
    return QRect(x, y, width, height);
}

QRect flutterResize(const QString& mode, const QRect& visible, const QRect& frame, int chrome) {
    const QSize target = isWide(mode) ? QSize(1280, 800) : QSize(390, 780);
    const int contentWidth = std::min(visible.width(), target.width());
    // The 320 floor outranks the visible height: with 300 visible and chrome 40 the frame is 360
    // high, so clampedTop puts its top 60 above the visible frame.
    const int contentHeight = std::min(std::max(visible.height() - chrome, 320), target.height());
    const int width = contentWidth;
    const int height = contentHeight + chrome;
    return QRect(clampedLeft(visible, frame.x(), width), clampedTop(visible, frame.y(), height), width, height);
}

QRect webResize(const QString& mode, const QRect& visible, const QRect& frame) {
    const int width = std::min(visible.width(), isWide(mode) ? 1100 : 390);
    const int height = std::min(visible.height(), 760);
    return QRect(clampedLeft(visible, frame.x(), width), clampedTop(visible, frame.y(), height), width, height);
}

}  // namespace kelto::jorvappgeometry
