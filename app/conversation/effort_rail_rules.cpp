/*
 * Turns widths, pointer positions and times into the effort tray's values without keeping any
 * state. A pointer's x becomes a fractional stop, rounding settles it on a whole one, and
 * handleCentre maps a stop back to pixels.
 */
#include "app/conversation/effort_rail_rules.h"

#include <algorithm>
#include <cmath>

#include "app/ui/motion_curves.h"

namespace kelto {

namespace efforttray {

double width(double overlayWidth) { return std::clamp(overlayWidth - 24, 1.0, 224.0); }

double amplitude(double from, double to, double time, double changeTime, bool reduceMotion) {
    if (reduceMotion) return to;
    const double p = std::clamp((time - changeTime) / kChangeSeconds, 0.0, 1.0);
    return from + (to - from) * motion::kEaseOutCubic.transform(p);
}

bool clockShouldRun(AppReasoningLevel level, double time, double changeTime) {
    return level == AppReasoningLevel::ultra || time - changeTime <= kChangeSeconds;
}

}  // namespace efforttray

namespace effortrail {

// A width of 224 with 8 stops gives (224 − 18) / 7, about 29.4. The floors keep the gap at 1 or
// more even with a single stop, so the result can be passed on as a divisor.
double stopGap(double width, int stops) { return std::max(1.0, (width - 2 * kInset) / std::max(1, stops - 1)); }

double stopsAt(double x, double gap, int lastIndex) {
    return std::clamp((x - kInset) / gap, 0.0, double(std::max(0, lastIndex)));
}

double handleCentre(double handle, int lastIndex, double width) {
    // With one stop lastIndex is 0, and the handle rests on the first stop instead of dividing by
    // zero.
    const double t = lastIndex > 0 ? std::clamp(handle / lastIndex, 0.0, 1.0) : 0.0;
    return kInset + t * (width - 2 * kInset);
}

int nearestStop(double position, int lastIndex) {
    return std::clamp(int(std::lround(position)), 0, std::max(0, lastIndex));
}

int flingTarget(double handle, double pixelsPerSecond, double gap, int lastIndex) {
    // At a gap of 20, 400 pixels per second is 20 stops, clamped to 12; over 0.04 s that adds
    // 0.48, so a handle at 3.1 settles on stop 4.
    const double stopsPerSecond = std::clamp(pixelsPerSecond / gap, -kMaxFlingStops, kMaxFlingStops);
    return nearestStop(handle + stopsPerSecond * kFlingSeconds, lastIndex);
}

double heat(double amplitude) { return std::clamp((amplitude - 0.72) / 0.28, 0.0, 1.0); }

double liftTarget(bool pressedOrDragging, bool highlighted) {
    if (pressedOrDragging) return 1;
    return highlighted ? 0.45 : 0;
}

}  // namespace effortrail

}  // namespace kelto
