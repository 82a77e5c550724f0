/*
 * Evaluates the easing curves, springs and small layout sums behind the interface's motion as
 * stateless functions. Callers pass an animation value or a time and get back a look, an offset or
 * a spring state. The easing helpers all go through the cubic solver, which finds the curve
 * parameter for a given time and then reads the height there. The springs use closed forms, so any
 * moment can be asked for in any order.
 */
#include "app/ui/motion_curves.h"

#include <algorithm>
#include <cmath>

namespace kelto::motion {

namespace {

double bezier(double a, double b, double t) {
    // One coordinate of the curve with end points 0 and 1.
    const double u = 1 - t;
    return 3 * a * u * u * t + 3 * b * u * t * t + t * t * t;
}

// Its slope in the parameter.
double slope(double a, double b, double t) {
    const double u = 1 - t;
    return 3 * a * u * u + 6 * (b - a) * u * t + 3 * (1 - b) * t * t;
}

}  // namespace

double CubicCurve::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0) return t;
    // x is monotonic in the parameter. Newton's steps from x itself reach
    // well below display precision in a few steps; one that leaves the
    // bracket found so far, or a flat slope, halves the bracket instead
    // (the brand stage eases every particle several times a frame).
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 100; ++i) {
        const double x = bezier(m_x1, m_x2, s) - t;
        if (std::abs(x) < 1e-14) break;
        if (x < 0)
            lo = s;
        else
            hi = s;
        const double d = slope(m_x1, m_x2, s);
        // A flat slope yields -1, which is never above lo, so the next line halves the bracket
        // instead of dividing by zero.
        const double next = d > 0 ? s - x / d : -1;
        s = next > lo && next < hi ? next : (lo + hi) / 2;
    }
    return bezier(m_y1, m_y2, s);
}

double enterProgress(double t) { return kEaseOutCubic.transform(std::clamp(t, 0.0, 1.0)); }

double popoverSpring(double s) {
    return 1 - std::exp(-21.749487601775492 * s) *
                   (std::cos(10.533757614436684 * s) + 2.064741604835056 * std::sin(10.533757614436684 * s));
}

PopoverLook popoverLook(bool reversing, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (reversing) {
        // With t running from 1 down to 0 the look goes from opacity 1, scale 1 to opacity 0,
        // scale 0.96.
        const double e = kEaseIn.transform(1 - t);
        return {1 - e, 1 - 0.04 * e};
    }
    const double s = 0.3 * t;
    // The fade takes the first 70 ms of the 300, so opacity is full from t ≈ 0.23 while the scale
    // is still springing.
    const double q = std::clamp(s / 0.070, 0.0, 1.0);
    // The closed form is still about 0.0015 off at 0.3 s, so the end is set to exactly 1.
    const double spring = t >= 1 ? 1.0 : popoverSpring(s);
    return {kEaseOut.transform(q), 0.92 + 0.08 * spring};
}

PopoverLook popoverTransitionLook(bool reversing, double t, bool reduceMotion) {
    if (reduceMotion) return {std::clamp(t, 0.0, 1.0), 1.0};
    return popoverLook(reversing, t);
}

double pressDepth(const QSizeF& size) {
    // A 100 px control dips 3.4 %; sides under about 57 px reach the 6 % cap and sides over 170 px
    // the 2 % floor. An invalid size counts as 28 px.
    const double extent = size.isValid() ? std::max(1.0, std::max(size.width(), size.height())) : 28.0;
    return std::clamp(3.4 / extent, 0.02, 0.06);
}

namespace {
constexpr double kOmega0 = 31.41592653589793;  // sqrt(stiffness / mass) = 2π / 0.2
constexpr double kZeta = 0.9;
const double kOmegaD = kOmega0 * std::sqrt(1 - kZeta * kZeta);
}  // namespace

// The two amplitudes are solved from the start conditions, so that at(0) returns exactly x0 and v0
// up to rounding.
ReleaseSpring::ReleaseSpring(double x0, double v0) : m_a(x0 - 1), m_b((v0 + kZeta * kOmega0 * (x0 - 1)) / kOmegaD) {}

SpringState ReleaseSpring::at(double seconds) const {
    const double decay = std::exp(-kZeta * kOmega0 * seconds);
    const double c = std::cos(kOmegaD * seconds), s = std::sin(kOmegaD * seconds);
    const double x = 1 + decay * (m_a * c + m_b * s);
    const double v =
        decay * ((m_b * kOmegaD - kZeta * kOmega0 * m_a) * c - (m_a * kOmegaD + kZeta * kOmega0 * m_b) * s);
    return {x, v};
}

bool ReleaseSpring::isDone(const SpringState& state) {
    // Position alone is not enough, because the underdamped spring crosses 1.0 while still moving.
    return std::abs(state.x - 1) < 1e-3 && std::abs(state.v) < 1e-3;
}

double sidebarSwitchOffset(double t, bool incoming) {
    t = std::clamp(t, 0.0, 1.0);
    // Both directions give -10 at t = 0 and 0 at t = 1; the outgoing one mirrors the curve, so a
    // falling t moves it quickly first.
    const double p = incoming ? enterProgress(t) : enterProgress(1 - t);
    return incoming ? -10 * (1 - p) : -10 * p;
}

RollSlotLayout rollSlotLayout(bool leaving, double alignmentX, const QSizeF& childSize, const QSizeF& minSize,
                              const QSizeF& maxSize) {
    const double wanted = leaving ? 0 : childSize.width();
    // A maximum below the minimum is raised to it, since std::clamp requires ordered bounds.
    const QSizeF slot(std::clamp(wanted, minSize.width(), std::max(minSize.width(), maxSize.width())),
                      std::clamp(childSize.height(), minSize.height(), std::max(minSize.height(), maxSize.height())));
    // Alignment -1, 0 and 1 mean left, centre and right. A centred 40 px child sits at 30 in a 100
    // px slot, and at -20 once the slot has closed to 0.
    const double x = (alignmentX + 1) / 2 * (slot.width() - childSize.width());
    return {slot, QPointF(x, 0)};
}

}  // namespace kelto::motion
