#pragma once

// Turns an interface theme and a contrast value into what Qt widgets use: a
// QPalette, style sheet pieces and fonts. Activates the theme's palette.

#include "app/ui/interface_theme.h"

#include <QFont>
#include <QHash>
#include <QPalette>

namespace kelto {

struct KeltoTextStyle {
    int pixelSize = 13;
    int weight = 400;
    double height = 1.35;
    // Extra space after each character, in pixels.
    double letterSpacing = 0;
    // In KeltoFonts::monospace instead of the text families.
    bool mono = false;
    bool operator==(const KeltoTextStyle&) const = default;
};

// The theme's decoration of input fields: unfilled, 12 px of padding on
// every side, radius 6, a 1 px edge of inkFaint at 0.22 (skyDeep while
// focused, the shifted ink at 0.12 while disabled); labels in inkMuted at
// 13 px, hints in inkDim. Read from the active palette when painting.
struct KeltoFieldDecoration {
    static constexpr int kPadding = 12;
    static constexpr double kRadius = 6;
    static constexpr int kLabelPixelSize = 13;
    static QColor edge(bool enabled, bool focused);
    static QColor labelColor();
    static QColor hintColor();
};

struct KeltoThemeData {
    bool dark = false;
    QColor scaffoldBackground;  // the shifted paper
    QColor textColor;           // the shifted ink
    // The colour scheme's roles the interface relies on.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerHighest;
    QColor error;
    QColor outline;
    // Input fields (see KeltoFieldDecoration).
    QColor fieldLabelColor;
    int fieldLabelPixelSize = KeltoFieldDecoration::kLabelPixelSize;
    QColor fieldHintColor;
    QColor fieldEdge;
    QColor fieldFocusedEdge;
    QColor fieldDisabledEdge;
    QColor dividerColor;
    QColor cursorColor;
    QColor selectionColor;
    QColor selectionHandleColor;
    QColor tooltipFill;
    QColor switchThumbSelected;
    QColor switchTrackSelected;
    int tooltipWaitMs = 450;
    QHash<QString, KeltoTextStyle> textStyles;  // by the text theme's style names
    QPalette palette;
    QFont font;          // bodyMedium in the theme's families
    QString styleSheet;  // fields, dialogs, buttons, sliders, lists, tooltips
};

class KeltoTheme {
public:
    static KeltoThemeData build(InterfaceTheme theme, int contrast = 50);
    static double contrastShift(int contrast) { return (contrast - 50) / 500.0; }
    // The active palette's paper and ink shifted by the contrast of the last
    // build (50 before any): the page ground and the scheme's onSurface.
    static QColor scaffoldBackground();
    static QColor onSurface();
};

}  // namespace kelto
