#pragma once

// The curves and springs of the interface's motion, as plain functions of
// time so that views and tests read the same numbers.

#include <QPointF>
#include <QSizeF>

namespace kelto::motion {

// A cubic Bézier easing curve from (0,0) to (1,1) through two control points.
class CubicCurve {
public:
    constexpr CubicCurve(double x1, double y1, double x2, double y2) : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}
    double transform(double t) const;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

inline constexpr CubicCurve kEaseOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr CubicCurve kEaseOut{0.0, 0.0, 0.58, 1.0};
inline constexpr CubicCurve kEaseIn{0.4, 0.0, 1.0, 1.0};

inline constexpr int kPopoverForwardMs = 300;
inline constexpr int kPopoverReverseMs = 120;
inline constexpr int kPressShrinkMs = 80;

double enterProgress(double t);

struct PopoverLook {
    double opacity = 1;
    double scale = 1;
};
PopoverLook popoverLook(bool reversing, double t);
// Under reduced motion a popover only cross-fades.
PopoverLook popoverTransitionLook(bool reversing, double t, bool reduceMotion);
// The entrance spring in closed form, s in seconds since the start.
double popoverSpring(double s);

// How far a pressed control dips: about 3.4 px of its larger side, 2 % to 6 %.
double pressDepth(const QSizeF& size);

// A damped spring of mass 1 pulling toward 1.0, released at x0 with
// velocity v0 (per second).
struct SpringState {
    double x = 1;
    double v = 0;
};
class ReleaseSpring {
public:
    static constexpr double kMass = 1.0;
    static constexpr double kStiffness = 986.9604401089358;
    static constexpr double kDamping = 56.548667764616276;

    ReleaseSpring(double x0, double v0);
    SpringState at(double seconds) const;
    // Both |x − 1| and |v| below 1e-3.
    static bool isDone(const SpringState& state);

private:
    double m_a;
    double m_b;
};

// The horizontal paint offset of a sidebar view being swapped.
double sidebarSwitchOffset(double t, bool incoming);

// The layout of a rolling slot: a leaving child keeps its size but the slot
// takes no width; the child sits by its horizontal alignment.
struct RollSlotLayout {
    QSizeF slotSize;
    QPointF childOffset;
};
RollSlotLayout rollSlotLayout(bool leaving, double alignmentX, const QSizeF& childSize, const QSizeF& minSize,
                              const QSizeF& maxSize);

}  // namespace kelto::motion
