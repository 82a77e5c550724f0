#pragma once

// The looks of the page entrance and the inspector reveal as plain functions
// of the animation value, so that the widgets and the tests read the same
// numbers.

#include "app/ui/motion_curves.h"
#include "app/ui/shell_enums.h"

#include <QStringView>

namespace kelto {

// Content opacity, content vertical offset (logical px, positive is down),
// page opacity, page vertical offset, page scale.
struct PageLook {
    double contentOpacity = 1;
    double contentOffset = 0;
    double pageOpacity = 1;
    double pageOffset = 0;
    double pageScale = 1;

    static constexpr PageLook identity() { return {}; }
    bool isIdentity() const { return *this == identity(); }
    friend bool operator==(const PageLook&, const PageLook&) = default;
};

// Each of the five numbers linearly.
PageLook lerpPageLook(const PageLook& a, const PageLook& b, double t);

// The head of a key is the text before its first "-" (the whole key without
// one). Both heads "chat": conversation; equal heads: sibling; else section.
PageMotion pageMotionBetween(QStringView fromKey, QStringView toKey);

namespace pagemotion {

inline constexpr int kForwardMs = 340;
inline constexpr int kReverseMs = 110;
// Exits run on ease-in; the enter offsets and scale on this curve, the
// enter fades on ease-out cubic.
inline constexpr motion::CubicCurve kExitCurve = motion::kEaseIn;
inline constexpr motion::CubicCurve kEnterCurve{0.2, 0.0, 0.0, 1.0};

// 90 ms for a conversation, 110 ms otherwise.
int exitMs(PageMotion motion);
// 340 ms section, 280 ms sibling, 260 ms conversation.
int enterMs(PageMotion motion);

}  // namespace pagemotion

// Where an exit of `motion` ends.
PageLook exitTarget(PageMotion motion);
// The look of an entering page at controller value v (identity at 1).
PageLook enterLook(PageMotion motion, double v);
// The page entrance's current look: identity under reduced motion; while
// exiting, from the captured exit look toward the exit target, eased-in on
// 1 − value; otherwise the enter look at the value.
PageLook currentPageLook(bool reduceMotion, bool exiting, const PageLook& exitLook, PageMotion motion, double value);

namespace inspectorreveal {

inline constexpr int kDurationMs = 320;
inline constexpr motion::CubicCurve kCurve{0.165, 0.84, 0.44, 1.0};
// Below this much open the column takes no pointer input.
inline constexpr double kPointerThreshold = 0.98;
inline constexpr double kShift = 14;

// The curve forward; its flipped form (t ↦ 1 − curve(1 − t)) in reverse.
double progress(double value, bool reverseCurve);
// The horizontal paint offset at progress t: (1 − t) × 14.
double shift(double t);
bool takesPointer(double t);

}  // namespace inspectorreveal

}  // namespace kelto
