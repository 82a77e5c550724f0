#pragma once

// The two text styles of the execution views and their warning colours.
// Both styles have fixed line heights, so every row is exactly as tall as
// its lines; Noto's digits are tabular already.

#include <QColor>
#include <QFont>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_theme.h"

namespace kelto::executionstyle {

// 12 px on a 16 px line: notes, clocks, badges.
inline constexpr KeltoTextStyle kMeta{12, 400, 16.0 / 12.0};
// 13 px on a 20 px line: titles and bodies.
inline constexpr KeltoTextStyle kText{13, 400, 20.0 / 13.0};
inline constexpr double kMetaLine = 16;
inline constexpr double kTextLine = 20;
inline constexpr int kMaxWidth = 760;

inline QFont metaFont() { return KeltoFonts::text(kMeta.pixelSize, kMeta.weight); }
inline QFont textFont() { return KeltoFonts::text(kText.pixelSize, kText.weight); }
// Commands, outputs and paths: 12 px monospace on an 18 px line.
inline QFont codeFont() { return KeltoFonts::monospace(12); }
inline constexpr double kCodeLine = 18;

inline bool paletteIsDark() { return colormath::isDark(KeltoColors::paper()); }
inline QColor warningRed() { return paletteIsDark() ? QColor(0xFF, 0x90, 0x80) : QColor(0xC0, 0x40, 0x2C); }
inline QColor warningAmber() { return paletteIsDark() ? QColor(0xE3, 0xB7, 0x65) : QColor(0x94, 0x6A, 0x14); }

// A glyph of `size` whose colour is read from the palette when painting.
inline KeltoIcon* icon(const IconGlyph& glyph, double size, std::function<QColor()> color, QWidget* parent = nullptr) {
    auto* widget = new KeltoIcon(glyph, size, std::nullopt, parent);
    widget->setColorSource(std::move(color));
    widget->setFixedSize(widget->sizeHint());
    return widget;
}

}  // namespace kelto::executionstyle
