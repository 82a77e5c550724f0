/*
 * Turns a theme and a contrast value into colours, text styles, a QPalette and a style sheet.
 * KeltoTheme::build first makes the theme's palette active and stores the contrast, then derives
 * everything else from the two. The static colour getters read that same shared state whenever
 * they are called, so they follow the most recent build. build only returns the data: applying the
 * palette and the style sheet is left to the caller.
 */
#include "app/ui/views/kelto_theme.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"

#include <algorithm>

namespace kelto {

namespace {

using colormath::withAlpha;

// Alpha is written as QColor::alpha gives it, from 0 to 255, so an opaque colour ends in 255 and
// not in 1.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Each name is quoted so that a family with spaces in its name stays one entry in the style sheet.
QString familyList() {
    QStringList quoted;
    for (const QString& family : KeltoFonts::textFamilies()) quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// The values are pixel size, weight and line height factor, so {21, 700, 1.18} gives lines of 21 ×
// 1.18 = 24.78 px. Letter spacing and mono keep their defaults.
QHash<QString, KeltoTextStyle> textStyles() {
    QHash<QString, KeltoTextStyle> styles;
    for (const char* name : {"displayLarge", "displayMedium", "displaySmall", "headlineLarge", "headlineMedium"})
        styles.insert(QLatin1String(name), {21, 700, 1.18});
    for (const char* name : {"headlineSmall", "titleLarge"}) styles.insert(QLatin1String(name), {17, 600, 1.28});
    for (const char* name : {"titleMedium", "titleSmall"}) styles.insert(QLatin1String(name), {13, 600, 1.3});
    for (const char* name : {"bodyLarge", "bodyMedium"}) styles.insert(QLatin1String(name), {13, 400, 1.35});
    for (const char* name : {"bodySmall", "labelMedium", "labelSmall"})
        styles.insert(QLatin1String(name), {12, 400, 1.3});
    styles.insert(QStringLiteral("labelLarge"), {13, 500, 1.35});
    return styles;
}

// Contrast of the last build, kept for scaffoldBackground() and onSurface(). At 50 the shift is 0
// and the colours stay as the palette has them.
int g_contrast = 50;

// QSS sizes are of the content box: a minimum outer size less the padding
// and border on both sides.
int contentMinimum(int outer, int padding, int border) { return std::max(0, outer - 2 * padding - 2 * border); }

}  // namespace

QColor KeltoFieldDecoration::edge(bool enabled, bool focused) {
    // Disabled is tested first, so a field that is both disabled and focused gets the disabled
    // edge.
    if (!enabled) return withAlpha(KeltoTheme::onSurface(), 0.12);
    return focused ? KeltoColors::skyDeep() : withAlpha(KeltoColors::inkFaint(), 0.22);
}

QColor KeltoFieldDecoration::labelColor() { return KeltoColors::inkMuted(); }
QColor KeltoFieldDecoration::hintColor() { return KeltoColors::inkDim(); }

QColor KeltoTheme::scaffoldBackground() {
    // The shift runs from -0.1 at contrast 0 to 0.1 at contrast 100.
    return colormath::shiftLightness(KeltoColors::paper(), contrastShift(g_contrast));
}

// The ink moves half as far as the paper: at contrast 100 the paper shifts by 0.1 and the ink by
// 0.05.
QColor KeltoTheme::onSurface() {
    return colormath::shiftLightness(KeltoColors::ink(), contrastShift(g_contrast) * 0.5);
}

KeltoThemeData KeltoTheme::build(InterfaceTheme theme, int contrast) {
    // This and the next assignment must come before the rest: the palette reference below and the
    // KeltoFieldDecoration calls read the state set here. If they came later, the field colours
    // would belong to the previous theme.
    KeltoColors::use(theme);
    g_contrast = contrast;
    const KeltoPalette& p = KeltoColors::active();
    KeltoThemeData data;
    data.dark = isDarkInterfaceTheme(theme);
    const double shift = contrastShift(contrast);
    // The same formulas as in scaffoldBackground() and onSurface(), so the returned colours match
    // those getters until the next build. A change to one needs the same change in the other.
    data.scaffoldBackground = colormath::shiftLightness(p.paper, shift);
    data.textColor = colormath::shiftLightness(p.ink, shift * 0.5);
    data.primary = data.textColor;
    data.onPrimary = p.paperSoft;
    data.secondary = p.skyDeep;
    data.surface = p.paperSoft;
    data.onSurface = data.textColor;
    data.onSurfaceVariant = p.inkMuted;
    data.surfaceContainerHighest = p.paperRaise;
    data.error = p.danger();
    data.outline = withAlpha(p.inkFaint, 0.32);
    data.fieldLabelColor = KeltoFieldDecoration::labelColor();
    data.fieldHintColor = KeltoFieldDecoration::hintColor();
    data.fieldEdge = KeltoFieldDecoration::edge(true, false);
    data.fieldFocusedEdge = KeltoFieldDecoration::edge(true, true);
    // Goes through onSurface(), so it depends on the stored contrast as well as on the palette.
    data.fieldDisabledEdge = KeltoFieldDecoration::edge(false, false);
    data.dividerColor = withAlpha(p.inkFaint, 0.16);
    data.cursorColor = p.skyDeep;
    data.selectionColor = withAlpha(p.inkMuted, data.dark ? 0.18 : 0.12);
    data.selectionHandleColor = withAlpha(p.inkMuted, 0.58);
    data.tooltipFill = withAlpha(p.ink, data.dark ? 0.94 : 0.88);
    data.switchThumbSelected = p.skyDeep;
    data.switchTrackSelected = withAlpha(p.sky, 0.45);
    data.textStyles = textStyles();
    data.font = KeltoFonts::text(13, 400);

    // Every group is set, the disabled one too: Qt's own disabled colours
    // are those of its light default palette.
    QPalette& pal = data.palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, data.scaffoldBackground);
        pal.setColor(group, QPalette::WindowText, data.textColor);
        pal.setColor(group, QPalette::Base, p.paperSoft);
        pal.setColor(group, QPalette::AlternateBase, p.paperRaise);
        pal.setColor(group, QPalette::Text, data.textColor);
        pal.setColor(group, QPalette::PlaceholderText, p.inkDim);
        pal.setColor(group, QPalette::Button, p.paperSoft);
        pal.setColor(group, QPalette::ButtonText, p.ink);
        pal.setColor(group, QPalette::BrightText, p.danger());
        pal.setColor(group, QPalette::Highlight, data.selectionColor);
        pal.setColor(group, QPalette::HighlightedText, data.textColor);
        pal.setColor(group, QPalette::ToolTipBase, data.tooltipFill);
        pal.setColor(group, QPalette::ToolTipText, p.paper);
        pal.setColor(group, QPalette::Link, p.skyDeep);
        pal.setColor(group, QPalette::LinkVisited, p.skyDeep);
        pal.setColor(group, QPalette::Mid, data.outline);
        pal.setColor(group, QPalette::Light, p.paperSoft);
        pal.setColor(group, QPalette::Midlight, p.paperRaise);
        pal.setColor(group, QPalette::Dark, p.inkFaint);
        pal.setColor(group, QPalette::Shadow, withAlpha(Qt::black, data.dark ? 0.42 : 0.12));
    }
    // Has to follow the loop, which writes the ordinary text colours into the disabled group too
    // and would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::PlaceholderText, QPalette::HighlightedText})
        pal.setColor(QPalette::Disabled, role, p.inkDim);
    pal.setColor(QPalette::Disabled, QPalette::Button, withAlpha(p.ink, 0.12));

    const QString families = familyList();
    QStringList sheet;
    const int fieldPad = KeltoFieldDecoration::kPadding;
    // The three colours fill %1 to %3 in one call. Each later arg fills the lowest number left, so
    // the padding becomes %4 and the radius %5.
    sheet << QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit { background: transparent; color: %1; padding: %4px; "
                 "border: 1px solid %2; border-radius: %5px; selection-background-color: %3; }")
                 .arg(css(data.textColor), css(data.fieldEdge), css(data.selectionColor))
                 .arg(fieldPad)
                 .arg(int(KeltoFieldDecoration::kRadius));
    // The focused edge is 1 px wide like the ordinary one, so the text doesn't move when a field
    // gains focus.
    sheet << QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %1; }")
                 .arg(css(data.fieldFocusedEdge));
    sheet << QStringLiteral(
                 "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %1; "
                 "border: 1px solid %2; }")
                 .arg(css(p.inkDim), css(data.fieldDisabledEdge));
    sheet << QStringLiteral("QDialog { background: %1; border: 1px solid %2; border-radius: 10px; }")
                 .arg(css(p.paperSoft), css(withAlpha(p.inkFaint, 0.15)));
    // Buttons are at least 36 × 32 outside, padding and border included.
    constexpr int kButtonMinWidth = 36, kButtonMinHeight = 32, kButtonPadY = 7;
    // Builds the rule for buttons whose keltoKind property equals kind. border must match the
    // border width written in look, because it is taken off the minimum size. A filled button gets
    // 36 - 2 × 14 = 8 px by 32 - 2 × 7 = 18 px of content.
    auto button = [&](const char* kind, int padX, int border, const QString& look) {
        return QStringLiteral(
                   "QPushButton[keltoKind=\"%1\"] { min-width: %2px; min-height: %3px; padding: %4px %5px; "
                   "border-radius: 6px; font-family: %6; font-size: 13px; font-weight: 500; %7 }")
            .arg(QLatin1String(kind))
            .arg(contentMinimum(kButtonMinWidth, padX, border))
            .arg(contentMinimum(kButtonMinHeight, kButtonPadY, border))
            .arg(kButtonPadY)
            .arg(padX)
            .arg(families, look);
    };
    sheet << button("text", 12, 0,
                    QStringLiteral("color: %1; background: transparent; border: none;").arg(css(p.inkMuted)));
    sheet << button("filled", 14, 0,
                    QStringLiteral("color: %1; background: %2; border: none;").arg(css(p.paperSoft), css(p.ink)));
    // Its 1 px border is counted, so the content minimum is 36 - 28 - 2 = 6 px by 32 - 14 - 2 = 16
    // px, and the outer minimum equals that of the other kinds.
    sheet << button("outlined", 14, 1,
                    QStringLiteral("color: %1; background: transparent; border: 1px solid %2;")
                        .arg(css(p.ink), css(withAlpha(p.inkFaint, 0.25))));
    // Sets only the text colour for every kind, so text and outlined buttons stay transparent when
    // disabled. The filled kind needs the extra rule below to replace its ink background.
    sheet << QStringLiteral("QPushButton[keltoKind]:disabled { color: %1; }").arg(css(withAlpha(p.ink, 0.38)));
    sheet << QStringLiteral("QPushButton[keltoKind=\"filled\"]:disabled { background: %1; }")
                 .arg(css(withAlpha(p.ink, 0.12)));
    // The negative margins let the handle reach past the groove: 3 + 6 + 6 = 15 px tall and 14 px
    // wide, which the 7 px radius makes nearly round.
    sheet << QStringLiteral(
                 "QSlider::groove:horizontal { height: 3px; background: %1; }"
                 "QSlider::sub-page:horizontal { background: %2; }"
                 "QSlider::handle:horizontal { background: %3; width: 14px; margin: -6px 0; border-radius: 7px; }")
                 .arg(css(p.paperRaise), css(p.inkMuted), css(p.ink));
    sheet << QStringLiteral(
                 "QListView::item { border-radius: 6px; padding: 4px 12px; }"
                 "QListView::item:selected { background: %1; color: %2; }")
                 .arg(css(p.paperRaise), css(p.ink));
    // Styles Qt's own tooltips with the fill opacities, radius and text size that TooltipBubble
    // paints, so the two look alike.
    sheet << QStringLiteral(
                 "QToolTip { background: %1; color: %2; border: none; border-radius: 6px; font-family: %3; "
                 "font-size: 12px; font-weight: 500; }")
                 .arg(css(data.tooltipFill), css(p.paper), families);
    data.styleSheet = sheet.join(QLatin1Char('\n'));
    return data;
}

}  // namespace kelto
