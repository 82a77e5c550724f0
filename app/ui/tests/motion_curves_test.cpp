/*
 * Checks the motion formulas as plain functions, without widgets or a clock: timing curves,
 * popover and sidebar transitions, press depth, the release spring and the layout of a closing
 * slot. Where it can, a test reaches the expected value by a second way, such as bisection or the
 * equation of motion. The last test reads desktop settings through overrides, which stay in force
 * until they are cleared.
 */
#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"

#include "engine/desktop_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelto::motion {
namespace {

TEST(MotionCurves, CubicCurvesAtGivenTimes) {
    struct Case {
        const char* what;
        double got;
        double want;
    };
    const Case cases[] = {
        {"ease-out cubic 0", enterProgress(0), 0},           {"ease-out cubic 1", enterProgress(1), 1},
        {"ease-out cubic clamps", enterProgress(1.7), 1},    {"ease-out cubic clamps below", enterProgress(-1), 0},
        {"ease-out cubic 0.5", enterProgress(0.5), 0.87509}, {"ease-out 0.5", kEaseOut.transform(0.5), 0.6847},
        {"ease-in 0.5", kEaseIn.transform(0.5), 0.32481},
    };
    for (const Case& test : cases) EXPECT_NEAR(test.got, test.want, 1e-3) << test.what;
}

// The curve by plain bisection of its parameter, to the last bit.
double bisected(double x1, double y1, double x2, double y2, double t) {
    const auto at = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * a * u * u * s + 3 * b * u * s * s + s * s * s;
    };
    if (t <= 0 || t >= 1) return t;
    double lo = 0, hi = 1;
    // x rises with the parameter while x1 and x2 lie in 0 to 1, so halving closes in on one point.
    // The loop stops once no double lies between lo and hi; 200 merely bounds it.
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (mid <= lo || mid >= hi) break;
        (at(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
}

// The interface's curves and ones whose slope in x goes flat at an end, on
// a dense grid and next to the ends.
TEST(MotionCurves, CubicCurveMatchesBisectionEverywhere) {
    // The slope in x is 3 × x1 at the start and 3 × (1 - x2) at the end, so x1 = 0 or x2 = 1 makes
    // it flat there, which is hard on a solver that divides by the slope.
    const double curves[][4] = {{0.215, 0.61, 0.355, 1.0},  {0.0, 0.0, 0.58, 1.0},      {0.4, 0.0, 1.0, 1.0},
                                {0.645, 0.045, 0.355, 1.0}, {0.55, 0.055, 0.675, 0.19}, {0.165, 0.84, 0.44, 1.0},
                                {0.3, 0.7, 0.2, 1.0},       {0.2, 0.0, 0.0, 1.0},       {0.22, 1.0, 0.36, 1.0},
                                {0.0, 0.0, 1.0, 1.0},       {0.0, 1.0, 1.0, 0.0},       {1.0, 1.0, 1.0, 0.0}};
    for (const auto& c : curves) {
        const CubicCurve curve(c[0], c[1], c[2], c[3]);
        double worst = 0;
        for (int i = 0; i <= 20000; ++i) {
            const double t = i / 20000.0;
            worst = std::max(worst, std::abs(curve.transform(t) - bisected(c[0], c[1], c[2], c[3], t)));
        }
        // Beside a flat end y runs far ahead of t: for (0, 1, 1, 0), t = 1e-9 gives a parameter
        // near 1.8e-5 and y near 5.5e-5. The grid's first step, 5e-5, would miss this.
        for (const double t : {1e-9, 1e-6, 1 - 1e-6, 1 - 1e-9})
            worst = std::max(worst, std::abs(curve.transform(t) - bisected(c[0], c[1], c[2], c[3], t)));
        EXPECT_LT(worst, 1e-9) << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3];
    }
}

TEST(MotionCurves, PopoverLookEnteringAndLeaving) {
    struct Case {
        bool reversing;
        double t;
        double opacity;
        double scale;
    };
    // Entering, t = 0.1 is 30 of 300 ms, 0.4286 of the fade, eased to 0.60465. Leaving runs t from
    // 1 down to 0 and shrinks to 0.96: at 0.5 the opacity is 1 - 0.32481, the ease-in's value, and
    // the scale 0.96 + 0.04 × 0.67519 = 0.98701.
    const Case cases[] = {
        {false, 0.0, 0.0, 0.92},        {false, 0.07 / 0.3, 1.0, 0.96286},  // the fade is over after 70 ms
        {false, 0.1, 0.60465, 0.93367}, {false, 0.5, 1.0, 0.99370},
        {false, 0.8, 1.0, 0.99984},     {false, 1.0, 1.0, 1.0},
        {true, 1.0, 1.0, 1.0},          {true, 0.0, 0.0, 0.96},
        {true, 0.5, 0.67519, 0.98701},
    };
    for (const Case& test : cases) {
        const PopoverLook look = popoverLook(test.reversing, test.t);
        EXPECT_NEAR(look.opacity, test.opacity, 1e-3) << test.reversing << " " << test.t;
        EXPECT_NEAR(look.scale, test.scale, 1e-3) << test.reversing << " " << test.t;
    }
    EXPECT_EQ(popoverLook(false, 1.0).scale, 1.0);  // exactly, not the spring's limit
    const PopoverLook reduced = popoverTransitionLook(false, 0.3, true);
    EXPECT_DOUBLE_EQ(reduced.opacity, 0.3);
    EXPECT_EQ(reduced.scale, 1.0);
}

TEST(MotionCurves, PressDepthIsCappedAndFloored) {
    EXPECT_NEAR(1 - pressDepth({28, 28}), 0.94, 1e-9);
    // A depth of 0.034 is 3.4 px over a width of 100. The same 3.4 px would be 0.121 of 28 px and
    // 0.011 of 300 px, where the limits 0.06 and 0.02 hold instead.
    EXPECT_NEAR(1 - pressDepth({100, 40}), 0.966, 1e-9);
    EXPECT_NEAR(1 - pressDepth({300, 40}), 0.98, 1e-9);
    EXPECT_NEAR(pressDepth(QSizeF()), 0.06, 1e-9);  // no size yet: 28 px
    EXPECT_NEAR(pressDepth({0, 0}), 0.06, 1e-9);
}

TEST(MotionCurves, ReleaseSpringMatchesTheEquationOfMotion) {
    // Reference values from integrating m·x'' = −k(x − 1) − c·x' numerically.
    const ReleaseSpring spring(0.94, 0);
    struct Case {
        double t, x, v;
    };
    const Case cases[] = {{0.0, 0.94, 0.0},
                          {0.02, 0.94815, 0.66444},
                          {0.05, 0.96964, 0.66523},
                          {0.1, 0.99211, 0.25067},
                          {0.2, 1.00002, 0.00594}};
    for (const Case& test : cases) {
        const SpringState s = spring.at(test.t);
        EXPECT_NEAR(s.x, test.x, 1e-3) << test.t;
        EXPECT_NEAR(s.v, test.v, 1e-3) << test.t;
    }
    EXPECT_FALSE(ReleaseSpring::isDone(spring.at(0.1)));
    EXPECT_TRUE(ReleaseSpring::isDone(spring.at(0.4)));
    EXPECT_TRUE(ReleaseSpring::isDone({1.0, 0.0}));
    EXPECT_FALSE(ReleaseSpring::isDone({1.0005, 0.002}));
}

TEST(MotionCurves, SidebarSwitchAndRollSlot) {
    // The flag tells the entering child from the leaving one, whose t runs from 1 to 0, so both
    // lie at -10 when t is 0.
    EXPECT_NEAR(sidebarSwitchOffset(0, true), -10, 1e-9);
    EXPECT_NEAR(sidebarSwitchOffset(1, true), 0, 1e-9);
    EXPECT_NEAR(sidebarSwitchOffset(1, false), 0, 1e-9);
    EXPECT_NEAR(sidebarSwitchOffset(0, false), -10, 1e-9);
    EXPECT_NEAR(sidebarSwitchOffset(0.5, true), -10 * (1 - 0.87509), 1e-3);

    const QSizeF child(40, 20), none(0, 0), unbounded(1e9, 1e9);
    const RollSlotLayout stay = rollSlotLayout(false, -1, child, none, unbounded);
    EXPECT_EQ(stay.slotSize, child);
    EXPECT_EQ(stay.childOffset, QPointF(0, 0));
    // The offset is (slot width - child width) × (alignment + 1) / 2. With a slot of 0 and a child
    // of 40, alignment -1 gives 0 and 1 gives -40.
    const RollSlotLayout leftLeaving = rollSlotLayout(true, -1, child, none, unbounded);
    EXPECT_EQ(leftLeaving.slotSize, QSizeF(0, 20));
    EXPECT_EQ(leftLeaving.childOffset, QPointF(0, 0));
    const RollSlotLayout rightLeaving = rollSlotLayout(true, 1, child, none, unbounded);
    EXPECT_EQ(rightLeaving.childOffset, QPointF(-40, 0));
    // A tight minimum width wins over leaving.
    EXPECT_EQ(rollSlotLayout(true, 0, child, QSizeF(10, 0), unbounded).slotSize.width(), 10);
}

// The settings are kept between calls, yet an override (as a desktop change)
// reaches the next call.
TEST(DesktopAppearance, KeptValuesFollowChanges) {
    const QString schema = QStringLiteral("org.gnome.desktop.interface");
    // Going to true and back again catches a value kept too long. The second read in each round
    // checks the kept value itself.
    for (const bool animations : {false, true, false}) {
        desktopsettings::setOverride(schema, QStringLiteral("enable-animations"),
                                     animations ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(desktopappearance::reduceMotion(), !animations);
        EXPECT_EQ(desktopappearance::reduceMotion(), !animations);
    }
    desktopsettings::setOverride(schema, QStringLiteral("color-scheme"), QStringLiteral("prefer-dark"));
    EXPECT_TRUE(desktopappearance::prefersDark());
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"),
                                 QStringLiteral("true"));
    EXPECT_TRUE(desktopappearance::highContrast());
    // The overrides do not end with this test; left in place they would reach the tests that run
    // after it.
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto::motion
