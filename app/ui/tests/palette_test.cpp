/*
 * Checks the colour arithmetic, the theme palettes built on it, the process-wide active palette,
 * the corner radii and the theme names against literal expected values. Colours are compared as
 * packed 0xAARRGGBB numbers, so a difference of one step in one channel fails. The checks climb
 * from the blend and lightness functions to palette tokens that should come out of them: the light
 * chrome value appears both as a direct blend and as a token. Loops over kAllInterfaceThemes hold
 * each listed theme to the shared rules. The active palette is global state, so the test that
 * switches it puts light back at its end.
 */
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

// Goes through fromRgba because building a QColor straight from a QRgb drops the alpha and makes
// it opaque; the 0x80FF0000 row below relies on the alpha surviving.
QColor c(quint32 argb) { return QColor::fromRgba(argb); }

// A blend weighs colour and ground in each channel and rounds once. Light chrome's red is 27 *
// 0.05 + 247 * 0.95 = 236, or 0xEC.
TEST(ColorMath, AlphaIsEightBitAndBlendsRoundPerChannel) {
    struct Case {
        const char* what;
        QColor got;
        quint32 want;
    };
    const Case cases[] = {
        {"ink at 0.08", colormath::withAlpha(c(0xFF1B1D1C), 0.08), 0x141B1D1C},  // round(20.4) = 20
        {"ink at 0.18", colormath::withAlpha(c(0xFF1B1D1C), 0.18), 0x2E1B1D1C},  // round(45.9) = 46
        {"at 0.014", colormath::withAlpha(c(0xFF000000), 0.014), 0x04000000},    // round(3.57) = 4
        {"light chrome", colormath::over(c(0xFF1B1D1C), 0.05, c(0xFFF7F7F5)), 0xFFECECEA},
        {"dark chrome", colormath::over(c(0xFFF2F3F5), 0.055, c(0xFF111214)), 0xFF1D1E20},
        {"zero alpha keeps the ground", colormath::over(c(0xFF123456), 0.0, c(0xFFABCDEF)), 0xFFABCDEF},
        {"full alpha is the colour", colormath::over(c(0xFF123456), 1.0, c(0xFFABCDEF)), 0xFF123456},
    };
    for (const Case& test : cases) EXPECT_EQ(test.got.rgba(), test.want) << test.what;
}

TEST(ColorMath, WcagLuminanceDecidesDark) {
    // The expected figures are written to six decimals, hence 1e-6; black and white are exact ends
    // of the scale and get a far tighter tolerance.
    EXPECT_NEAR(colormath::relativeLuminance(c(0xFFF7F7F5)), 0.928883, 1e-6);
    EXPECT_NEAR(colormath::relativeLuminance(c(0xFF111214)), 0.006023, 1e-6);
    EXPECT_NEAR(colormath::relativeLuminance(c(0xFFFFFFFF)), 1.0, 1e-12);
    EXPECT_NEAR(colormath::relativeLuminance(c(0xFF000000)), 0.0, 1e-12);
    // The linear segment ends at 0.03928: 10/255 = 0.0392 is still linear.
    EXPECT_NEAR(colormath::relativeLuminance(c(0xFF0A0A0A)), 10 / 255.0 / 12.92, 1e-12);
    // Ties two separate answers together: darkness asked of the palette and darkness asked of the
    // theme value. A theme added to the list must agree in both.
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        EXPECT_EQ(KeltoPalette::of(theme).isDarkSurface(), isDarkInterfaceTheme(theme))
            << interfaceThemeName(theme).toStdString();
    }
}

TEST(ColorMath, HslShiftRoundTripsAndClamps) {
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        const KeltoPalette& p = KeltoPalette::of(theme);
        for (const QColor& colour : {p.paper, p.ink, p.sky, p.permissionLine, p.inkMuted}) {
            // A zero shift must give back the same 8-bit channels. Comparing rgba() matters, as
            // QColor's own equality also looks at the colour spec and finer components.
            EXPECT_EQ(colormath::shiftLightness(colour, 0).rgba(), colour.rgba());
        }
    }
    struct Case {
        quint32 colour;
        double shift;
        quint32 want;
    };
    // First row traced: channels 23, 23, 22 give lightness 45/510 = 0.088 and saturation 1/45.
    // Raised to 0.188 with the saturation kept, they become 49, 49, 47, or 0x31312F.
    const Case cases[] = {
        {0xFF171716, 0.1, 0xFF31312F},                                   // graphite paper, contrast 100
        {0xFFF1EFEA, 0.05, 0xFFFBFBF9},                                  // graphite ink
        {0xFF171716, -0.1, 0xFF000000},                                  // clamped at lightness 0
        {0xFFF1EFEA, -0.05, 0xFFE7E3DB}, {0xFFF7F7F5, 0.1, 0xFFFFFFFF},  // clamped at lightness 1
        {0xFFF7F7F5, -0.1, 0xFFE0E0D9},  {0xFF1B1D1C, 0.05, 0xFF272A29}, {0x80FF0000, 0.0, 0x80FF0000},  // alpha kept
    };
    for (const Case& test : cases) {
        EXPECT_EQ(colormath::shiftLightness(c(test.colour), test.shift).rgba(), test.want)
            << std::hex << test.colour << " by " << test.shift;
    }
}

TEST(KeltoPalette, BaseColoursAndDerivedTokens) {
    const KeltoPalette& light = KeltoPalette::of(InterfaceTheme::light);
    EXPECT_EQ(light.paper.rgba(), 0xFFF7F7F5u);
    EXPECT_EQ(light.permissionLine.rgba(), 0xFFD1BC8Fu);
    EXPECT_EQ(KeltoPalette::of(InterfaceTheme::moss).skyDeep.rgba(), 0xFF5B6E2Eu);
    EXPECT_EQ(KeltoPalette::of(InterfaceTheme::custom).paper.rgba(), 0xFFF3F6F1u);
    for (InterfaceTheme dark : {InterfaceTheme::dark, InterfaceTheme::graphite, InterfaceTheme::midnight}) {
        EXPECT_EQ(KeltoPalette::of(dark).inkDim, KeltoPalette::of(dark).inkFaint);
    }

    struct Case {
        const char* what;
        QColor got;
        quint32 want;
    };
    const KeltoPalette& dark = KeltoPalette::of(InterfaceTheme::dark);
    const Case cases[] = {
        {"light chrome", light.chrome(), 0xFFECECEA},
        {"light railSelected over chrome", light.railSelected(), 0xFFDDDDDB},
        {"light hairline", light.hairline(), 0x141B1D1C},
        {"light divider", light.divider(), 0x241B1D1C},
        {"dark hairline", dark.hairline(), 0x2EF2F3F5},
        {"dark divider", dark.divider(), 0x47F2F3F5},
        {"dark accentSoft blends sky", dark.accentSoft(), 0xFF283C45},
        {"dark userBubble is paperRaise", dark.userBubble(), 0xFF24272C},
        {"dark onUserBubble", dark.onUserBubble(), 0xFFF2EEE5},
        {"midnight rowSelected", KeltoPalette::of(InterfaceTheme::midnight).rowSelected(), 0xFF24292F},
        {"ocean userBubble", KeltoPalette::of(InterfaceTheme::ocean).userBubble(), 0xFFD8E4E8},
        {"clay accentSoft is fixed", KeltoPalette::of(InterfaceTheme::clay).accentSoft(), 0xFFDCE8ED},
        {"light danger", light.danger(), 0xFFC0402C},
        {"dark warning", dark.warning(), 0xFFE3B765},
        {"light success", light.success(), 0xFF2D8A5D},
        {"fieldEdge", light.fieldEdge(), 0x1A949995},
        {"fieldEdgeStrong", light.fieldEdgeStrong(), 0x42949995},
    };
    for (const Case& test : cases) EXPECT_EQ(test.got.rgba(), test.want) << test.what;

    for (InterfaceTheme theme : kAllInterfaceThemes) {
        const KeltoPalette& p = KeltoPalette::of(theme);
        for (const QColor& translucent : {p.hairline(), p.divider(), p.fieldEdge(), p.fieldEdgeStrong()}) {
            // The bounds sit close to the table's extremes: light hairline has alpha 0x14 = 20 and
            // dark divider 0x47 = 71, so a slightly fainter hairline fails here.
            EXPECT_GE(translucent.alpha(), 20);
            EXPECT_LE(translucent.alpha(), 72);
        }
        // These fills must hide what lies beneath them, so a token mixed from a faint tint has to
        // be blended onto its ground already.
        for (const QColor& opaque : {p.chrome(), p.rowSelected(), p.railSelected(), p.sheetEdge(), p.fieldSurface(),
                                     p.userBubble(), p.accentSoft()}) {
            EXPECT_EQ(opaque.alpha(), 255);
        }
    }
}

// Compares addresses, so active() must refer to the very palette of() returns and not a copy of
// it.
TEST(KeltoColors, StartsLightAndSwitchesByTheme) {
    // Runs first in this binary: nothing has called use() yet.
    EXPECT_EQ(&KeltoColors::active(), &KeltoPalette::of(InterfaceTheme::light));
    KeltoColors::use(InterfaceTheme::midnight);
    EXPECT_EQ(KeltoColors::paper().rgba(), 0xFF10151Bu);
    EXPECT_EQ(KeltoColors::danger().rgba(), 0xFFFF9080u);
    // Switching a second time shows that the static accessors follow the latest use() rather than
    // keeping the first result.
    KeltoColors::use(InterfaceTheme::clay);
    EXPECT_EQ(KeltoColors::accentSoft().rgba(), 0xFFDCE8EDu);
    EXPECT_EQ(KeltoColors::onAccent().rgba(), 0xFFFFFFFFu);
    KeltoColors::use(InterfaceTheme::light);
}

// An inner corner shares its centre with the outer one when its radius is the outer radius less
// the inset: 24 - 18 = 6. An inset of 30 stops at 0, and a negative inset counts as none, giving
// 24 and not 29.
TEST(KeltoRadii, InsetRadiusStaysConcentric) {
    EXPECT_EQ(KeltoRadii::radiusForAppWindowInset(30), 0);
    EXPECT_EQ(KeltoRadii::radiusForAppWindowInset(-5), 24);
    EXPECT_EQ(KeltoRadii::radiusForAppWindowInset(18), 6);
    EXPECT_EQ(KeltoRadii::appWindowContentRadius(), 6);
}

TEST(InterfaceTheme, NamesRoundTrip) {
    for (InterfaceTheme theme : kAllInterfaceThemes)
        EXPECT_EQ(interfaceThemeFromName(interfaceThemeName(theme)), theme);
    // Pins one literal spelling, since the round trip alone would still pass if both directions
    // changed together.
    EXPECT_EQ(interfaceThemeName(InterfaceTheme::midnight), QStringLiteral("midnight"));
    // A capitalised name gives an empty optional, not a default theme, so callers have to handle a
    // missing result.
    EXPECT_FALSE(interfaceThemeFromName(QStringLiteral("Light")).has_value());
}

}  // namespace
}  // namespace kelto
