/*
 * Checks two calculations against fixed tables: fitting a window frame into a screen's usable
 * area, and reading a launch colour from text. Neither test opens a window, so the expected values
 * follow from the rectangles and strings given.
 */
#include <gtest/gtest.h>

#include "host/kelto_window_geometry.h"
#include "host/launch_background.h"

using namespace kelto;

TEST(KeltoWindowGeometry, KeepsFramesInsideTheUsableArea) {
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        QRect frame, visible, expected;
    };
    // The last row has a screen starting at x = 1440: the frame's right edge, 2000 + 1200 = 3200,
    // is inside 3360, so it must come back unchanged.
    const Case cases[] = {
        {{100, 100, 1300, 850}, screen, {100, 50, 1300, 850}},      // moved up to fit
        {{-50, 10, 3000, 2000}, screen, {0, 0, 1440, 900}},         // shrunk to the area
        {{1000, 700, 1200, 800}, screen, {240, 100, 1200, 800}},    // partly off screen
        {{10, 10, 200, 100}, screen, {10, 10, 1080, 720}},          // grown to the minimum
        {{0, 0, 1200, 800}, {0, 0, 1000, 600}, {0, 0, 1000, 600}},  // small screen: its own size
        {{2000, 50, 1200, 800}, {1440, 0, 1920, 1080}, {2000, 50, 1200, 800}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeltoWindowGeometry::constrained(c.frame, c.visible), c.expected);
    }
    EXPECT_EQ(KeltoWindowGeometry::minimumSizeFor({0, 0, 1000, 600}), QSize(1000, 600));
    EXPECT_EQ(KeltoWindowGeometry::defaultFrame(screen), QRect(80, 40, 1280, 820));
}

TEST(LaunchBackground, AcceptsExactlyHashAndSixHexDigits) {
    // Surrounding whitespace is accepted, and 1A 2B 3C reads as 26, 43, 60. #+12345 has the right
    // length, but a sign is no hex digit.
    const std::pair<const char*, std::optional<QColor>> cases[] = {
        {"#1A2B3C\n", QColor(26, 43, 60)}, {"  #1a2b3c  ", QColor(26, 43, 60)},
        {"1A2B3C", std::nullopt},          {"#1A2B3", std::nullopt},
        {"#1A2B3C4", std::nullopt},        {"#GGGGGG", std::nullopt},
        {"#+12345", std::nullopt},         {"", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const auto& [text, colour] : cases) {
        EXPECT_EQ(parseLaunchBackground(text), colour) << text;
    }
    const QColor fallback = defaultLaunchBackground();
    EXPECT_NEAR(fallback.redF(), 0.925, 1e-3);
    EXPECT_NEAR(fallback.greenF(), 0.922, 1e-3);
    EXPECT_NEAR(fallback.blueF(), 0.902, 1e-3);
}
