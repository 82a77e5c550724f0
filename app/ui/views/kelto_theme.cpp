#include "app/ui/views/kelto_theme.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"

namespace kelto {

namespace {

using colormath::withAlpha;

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString familyList() {
    QStringList quoted;
    for (const QString& family : KeltoFonts::textFamilies()) quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

QHash<QString, KeltoTextStyle> textStyles() {
    QHash<QString, KeltoTextStyle> styles;
    for (const char* name : {"displayLarge", "displayMedium", "displaySmall", "headlineLarge", "headlineMedium"})
        styles.insert(QLatin1String(name), {21, 700, 1.18});
    for (const char* name : {"headlineSmall", "titleLarge"}) styles.insert(QLatin1String(name), {17, 600, 1.28});
    for (const char* name : {"titleMedium", "titleSmall"}) styles.insert(QLatin1String(name), {13, 600, 1.3});
    for (const char* name : {"bodyLarge", "bodyMedium"}) styles.insert(QLatin1String(name), {13, 400, 1.35});
    for (const char* name : {"bodySmall", "labelMedium", "labelSmall"}) styles.insert(QLatin1String(name), {12, 400, 1.3});
    styles.insert(QStringLiteral("labelLarge"), {13, 500, 1.35});
    return styles;
}

}  // namespace

KeltoThemeData KeltoTheme::build(InterfaceTheme theme, int contrast) {
    KeltoColors::use(theme);
    const KeltoPalette& p = KeltoColors::active();
    KeltoThemeData data;
    data.dark = isDarkInterfaceTheme(theme);
    const double shift = contrastShift(contrast);
    data.scaffoldBackground = colormath::shiftLightness(p.paper, shift);
    data.textColor = colormath::shiftLightness(p.ink, shift * 0.5);
    data.primary = data.textColor;
    data.onSurface = data.textColor;
    data.outline = withAlpha(p.inkFaint, 0.32);
    data.dividerColor = withAlpha(p.inkFaint, 0.16);
    data.cursorColor = p.skyDeep;
    data.selectionColor = withAlpha(p.inkMuted, data.dark ? 0.18 : 0.12);
    data.selectionHandleColor = withAlpha(p.inkMuted, 0.58);
    data.tooltipFill = withAlpha(p.ink, data.dark ? 0.94 : 0.88);
    data.switchThumbSelected = p.skyDeep;
    data.switchTrackSelected = withAlpha(p.sky, 0.45);
    data.textStyles = textStyles();
    data.font = KeltoFonts::text(13, 400);

    QPalette& pal = data.palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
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
        pal.setColor(group, QPalette::Mid, data.outline);
    }
    pal.setColor(QPalette::Disabled, QPalette::WindowText, p.inkDim);
    pal.setColor(QPalette::Disabled, QPalette::Text, p.inkDim);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, p.inkDim);

    const QString families = familyList();
    QStringList sheet;
    sheet << QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit { background: transparent; color: %1; padding: 12px; "
                            "border: 1px solid %2; border-radius: 6px; selection-background-color: %3; }")
                 .arg(css(data.textColor), css(withAlpha(p.inkFaint, 0.22)), css(data.selectionColor));
    sheet << QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %1; }")
                 .arg(css(p.skyDeep));
    sheet << QStringLiteral("QDialog { background: %1; border: 1px solid %2; border-radius: 10px; }")
                 .arg(css(p.paperSoft), css(withAlpha(p.inkFaint, 0.15)));
    const QString buttonBase =
        QStringLiteral("min-width: 36px; min-height: 32px; border-radius: 6px; font-family: %1; font-size: 13px; "
                       "font-weight: 500;")
            .arg(families);
    sheet << QStringLiteral("QPushButton[keltoKind=\"text\"] { %1 color: %2; background: transparent; border: none; "
                            "padding: 7px 12px; }")
                 .arg(buttonBase, css(p.inkMuted));
    sheet << QStringLiteral("QPushButton[keltoKind=\"filled\"] { %1 color: %2; background: %3; border: none; "
                            "padding: 7px 14px; }")
                 .arg(buttonBase, css(p.paperSoft), css(p.ink));
    sheet << QStringLiteral("QPushButton[keltoKind=\"outlined\"] { %1 color: %2; background: transparent; "
                            "border: 1px solid %3; padding: 7px 14px; }")
                 .arg(buttonBase, css(p.ink), css(withAlpha(p.inkFaint, 0.25)));
    sheet << QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; }"
                            "QSlider::sub-page:horizontal { background: %2; }"
                            "QSlider::handle:horizontal { background: %3; width: 14px; margin: -6px 0; border-radius: 7px; }")
                 .arg(css(p.paperRaise), css(p.inkMuted), css(p.ink));
    sheet << QStringLiteral("QListView::item { border-radius: 6px; padding: 4px 12px; }"
                            "QListView::item:selected { background: %1; color: %2; }")
                 .arg(css(p.paperRaise), css(p.ink));
    sheet << QStringLiteral("QToolTip { background: %1; color: %2; border: none; border-radius: 6px; font-family: %3; "
                            "font-size: 12px; font-weight: 500; }")
                 .arg(css(data.tooltipFill), css(p.paper), families);
    data.styleSheet = sheet.join(QLatin1Char('\n'));
    return data;
}

}  // namespace kelto
