#pragma once

// The colour arithmetic the tokens and the theme builder are defined in:
// 8-bit alpha, source-over blends rounded per channel, WCAG luminance and an
// HSL lightness shift.

#include <QColor>

namespace kelto::colormath {

// `color` with its alpha replaced by round(alpha × 255).
QColor withAlpha(const QColor& color, double alpha);
// `color` at `alpha` composited source-over onto `ground`; opaque when
// `ground` is.
QColor over(const QColor& color, double alpha, const QColor& ground);
// Source-over of a translucent colour onto another, per channel rounded.
QColor blend(const QColor& top, const QColor& ground);
// WCAG 2 relative luminance of the colour's sRGB components.
double relativeLuminance(const QColor& color);
bool isDark(const QColor& color);

struct Hsl {
    double hue = 0;         // degrees, 0..360
    double saturation = 0;  // 0..1
    double lightness = 0;   // 0..1
    double alpha = 1;       // 0..1
};
Hsl toHsl(const QColor& color);
QColor fromHsl(const Hsl& hsl);
// Lightness moved by `delta` and clamped to 0..1; hue, saturation and alpha kept.
QColor shiftLightness(const QColor& color, double delta);

}  // namespace kelto::colormath
