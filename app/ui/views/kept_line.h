#pragma once

// One line of text laid out once per text, font and resolution and drawn
// as QPainter::drawText draws it. Drawing text shapes it again on every
// call; the labels, pills and icons of a workbench frame were a fifth of
// its paint. Texts drawText would change first (line breaks, tabs), and
// right-to-left painters, are drawn by drawText itself.

#include <QPointF>
#include <QRectF>

class QFont;
class QPainter;
class QString;

namespace kelto::keptline {

// As painter.drawText(rect, align | Qt::TextSingleLine, text), in the
// painter's font.
void drawIn(QPainter& painter, const QRectF& rect, Qt::Alignment align, const QString& text);
// As painter.drawText(baseline, text).
void drawAt(QPainter& painter, QPointF baseline, const QString& text);
// As QFontMetricsF(font).horizontalAdvance(text).
[[nodiscard]] double advance(const QString& text, const QFont& font);

}  // namespace kelto::keptline
