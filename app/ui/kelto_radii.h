#pragma once

// Corner radii in logical pixels; every corner of a shape is circular and equal.

namespace kelto {

struct KeltoRadii {
    static constexpr double smallRadius = 6;
    static constexpr double controlRadius = 6;
    static constexpr double iconRadius = 6;
    static constexpr double panelRadius = 10;
    static constexpr double surfaceRadius = 10;
    static constexpr double windowRadius = 10;
    static constexpr double menuRadius = 10;
    static constexpr double heroRadius = 10;
    static constexpr double appWindowRadius = 24;
    static constexpr double capsuleRadius = 999;

    // Keeps a surface inset by `inset` concentric with the 24-px window corner.
    static double radiusForAppWindowInset(double inset);
    static double appWindowInsetRadius(double inset) { return radiusForAppWindowInset(inset); }
    static double appWindowContentRadius() { return appWindowInsetRadius(18); }
};

}  // namespace kelto
