/*
 * Computes colours without keeping state: source-over compositing, relative luminance and
 * lightness changes through HSL. Channels are read as 8-bit values, worked on as doubles and
 * rounded at the end. over() builds on blend(), and shiftLightness() runs toHsl(), a clamped
 * change and fromHsl() in turn.
 */
#include "app/ui/color_math.h"

#include <algorithm>
#include <cmath>

namespace kelto::colormath {

namespace {

int alpha8(double alpha) { return int(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)); }

// Undoes the sRGB gamma, because the luminance weights apply to linear light: channel 128 gives
// about 0.216, not 0.5.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

QColor withAlpha(const QColor& color, double alpha) {
    QColor result = color;
    // The new alpha replaces the colour's own and is not multiplied with it, which holds for
    // over() too.
    result.setAlpha(alpha8(alpha));
    return result;
}

QColor blend(const QColor& top, const QColor& ground) {
    const int a = top.alpha();
    if (a == 0) return ground;
    const int inv = 255 - a;
    const int groundAlpha = ground.alpha();
    if (groundAlpha == 255) {
        // The two weights add up to 255, so white at alpha 128 over black gives 128 per channel.
        auto mix = [&](int f, int b) { return int(std::lround((a * f + inv * b) / 255.0)); };
        return QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()), mix(top.blue(), ground.blue()),
                      255);
    }
    // Both translucent: the general source-over formula.
    const double outA = a + groundAlpha * inv / 255.0;
    if (outA <= 0) return QColor(0, 0, 0, 0);
    // Each colour is weighted by its share of the resulting alpha. Red over blue, both at alpha
    // 128, gives outA of about 191.7 and so (170, 0, 85) at alpha 192.
    auto mix = [&](int f, int b) { return int(std::lround((f * a + b * groundAlpha * inv / 255.0) / outA)); };
    return QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()), mix(top.blue(), ground.blue()),
                  int(std::lround(outA)));
}

QColor over(const QColor& color, double alpha, const QColor& ground) { return blend(withAlpha(color, alpha), ground); }

double relativeLuminance(const QColor& color) {
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

// The threshold is on linear luminance, so grey 187 counts as dark and grey 188 does not.
bool isDark(const QColor& color) { return relativeLuminance(color) < 0.5; }

Hsl toHsl(const QColor& color) {
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    const double delta = maxC - minC;
    Hsl hsl;
    hsl.alpha = color.alpha() / 255.0;
    hsl.lightness = (maxC + minC) / 2.0;
    // Greys have no hue, and leaving here avoids dividing by zero; hue and saturation keep their
    // initial values.
    if (delta == 0) return hsl;
    double hue;
    if (maxC == r)
        hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (maxC == g)
        hue = 60.0 * ((b - r) / delta + 2.0);
    else
        hue = 60.0 * ((r - g) / delta + 4.0);
    // fmod keeps the sign of its first operand, so reds leaning to blue come out negative: (255,
    // 0, 128) gives about -30 and becomes 330.
    if (hue < 0) hue += 360.0;
    hsl.hue = hue;
    hsl.saturation =
        hsl.lightness == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * hsl.lightness - 1.0)), 0.0, 1.0);
    return hsl;
}

QColor fromHsl(const Hsl& hsl) {
    const double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
    const double h = hsl.hue / 60.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma;
        g = x;
    } else if (h < 2) {
        r = x;
        g = chroma;
    } else if (h < 3) {
        g = chroma;
        b = x;
    } else if (h < 4) {
        g = x;
        b = chroma;
    } else if (h < 5) {
        r = x;
        b = chroma;
    } else {
        // A hue of exactly 360 also lands here with x at 0, which gives the same red as hue 0.
        r = chroma;
        b = x;
    }
    // Adding m to the three channels puts the midpoint of the largest and smallest at the
    // requested lightness.
    const double m = hsl.lightness - chroma / 2.0;
    auto channel = [m](double c) { return int(std::lround(std::clamp(c + m, 0.0, 1.0) * 255.0)); };
    return QColor(channel(r), channel(g), channel(b), alpha8(hsl.alpha));
}

QColor shiftLightness(const QColor& color, double delta) {
    Hsl hsl = toHsl(color);
    // A large delta stops at black or white, and the alpha is carried through unchanged.
    hsl.lightness = std::clamp(hsl.lightness + delta, 0.0, 1.0);
    return fromHsl(hsl);
}

}  // namespace kelto::colormath
