#pragma once

// The effort tray's numbers: where it opens above the reasoning pill, how
// its amplitude eases and when its clock runs, and the rail's stops, drag,
// fling and lift.

#include "app/accounts/app_preferences.h"

namespace kelto {

namespace efforttray {
inline constexpr double kChangeSeconds = 0.55;
// min(224, overlay − 24), never below 1.
double width(double overlayWidth);
// The amplitude `time` seconds into the tray's clock: eased from `from` to
// `to` over 0.55 s after `changeTime` (the target at once under reduced
// motion).
double amplitude(double from, double to, double time, double changeTime, bool reduceMotion);
// Whether the tray's clock must run: at ultra, or within 0.55 s of a change.
bool clockShouldRun(AppReasoningLevel level, double time, double changeTime);
}  // namespace efforttray

namespace effortrail {
inline constexpr double kHeight = 18;
inline constexpr double kInset = 9;  // the first stop's centre
inline constexpr double kGrabReach = 10;
inline constexpr double kMaxFlingStops = 12;  // per second
inline constexpr double kFlingSeconds = 0.04;
inline constexpr int kHandleMs = 130;
inline constexpr int kLiftMs = 140;

// Pixels between stops: max(1, (width − 18) ÷ (stops − 1)).
double stopGap(double width, int stops);
// `x` in stop units, clamped to 0..lastIndex.
double stopsAt(double x, double gap, int lastIndex);
// The handle's centre for a handle position in stop units.
double handleCentre(double handle, int lastIndex, double width);
int nearestStop(double position, int lastIndex);
// Where a drag released at `handle` with `pixelsPerSecond` settles: the
// velocity in stops per second clamped to ±12, carried for 0.04 s.
int flingTarget(double handle, double pixelsPerSecond, double gap, int lastIndex);
// 0 up to max's amplitude, 1 at ultra's.
double heat(double amplitude);
double liftTarget(bool pressedOrDragging, bool highlighted);
}  // namespace effortrail

}  // namespace kelto
