#pragma once

// Small painting helpers the workbench's widgets share: texts in the theme's
// families cut to a width, glyphs, and the hover and press fills.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "app/ui/icon_glyph.h"

class QPainter;

namespace kelto::wbpaint {

// KeltoFonts::text at `pixelSize` and `weight` (Qt 6.4 has no font features,
// so figures stay as the font draws them).
QFont font(double pixelSize, int weight = 400);
// `text` cut with an ellipsis to `width` in `font`, remembered per text,
// font and width.
QString elided(const QString& text, const QFont& font, double width);
// One line of `text` cut with an ellipsis to `rect`'s width; the text that was drawn.
QString drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
double textWidth(const QString& text, const QFont& font);
void drawGlyph(QPainter& p, const QRectF& box, const IconGlyph& glyph, double size, const QColor& color);
// A filled rounded rectangle (cached box painter).
void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                 const QColor& border = Qt::transparent, double borderWidth = 1);
QColor alpha(const QColor& color, double a);

}  // namespace kelto::wbpaint
