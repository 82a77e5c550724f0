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
};

struct KeltoThemeData {
    bool dark = false;
    QColor scaffoldBackground;  // the shifted paper
    QColor textColor;           // the shifted ink
    QColor primary;
    QColor onSurface;
    QColor outline;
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
    QFont font;         // bodyMedium in the theme's families
    QString styleSheet; // fields, dialogs, buttons, sliders, lists, tooltips
};

class KeltoTheme {
public:
    static KeltoThemeData build(InterfaceTheme theme, int contrast = 50);
    static double contrastShift(int contrast) { return (contrast - 50) / 500.0; }
};

}  // namespace kelto
