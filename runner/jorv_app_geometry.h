#pragma once

// The app window's placement and size modes as pure functions of the visible
// frame (QScreen::availableGeometry) and the current frame. Qt's y axis points
// down, so "top edge" is QRect::top().

#include <QRect>
#include <QString>

#include <optional>

namespace kelto::jorvappgeometry {

// The visible frame used without any screen.
inline QRect fallbackVisibleFrame() { return QRect(0, 0, 1440, 900); }

// First placement: 40 % of the visible width (at most 420), 86 % of its
// height (at most 760), 80 from the right and 40 below the top, cascaded by
// 28 per step (cascade mod 6).
QRect firstPlacement(const std::optional<QRect>& visible, int cascade);

// Flutter variant: the content (guest view) becomes 390 × 780 ("phone") or
// 1280 × 800 ("wide"), within the visible width and at least 320 high;
// `chrome` is the frame's height above the content. The top edge stays where
// it can.
QRect flutterResize(const QString& mode, const QRect& visible, const QRect& frame, int chrome);

// Web variant: the frame becomes 390 ("phone") or 1100 ("wide") wide and up
// to 760 high, within the visible frame, the top edge kept where it can.
QRect webResize(const QString& mode, const QRect& visible, const QRect& frame);

}  // namespace kelto::jorvappgeometry
