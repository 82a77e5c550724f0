#pragma once

// The colour Qt's raster engine leaves where `top` is filled over an
// opaque `below`. A widget that knows its parent paints one colour beneath
// it can fill this instead of blending its translucent fill over the
// parent's: the same pixels, one fill instead of two, and it can be opaque.

#include <QColor>

namespace kelto::paintedblend {

[[nodiscard]] QColor over(const QColor& top, const QColor& below);

}  // namespace kelto::paintedblend
