#include "app/workbench/views/workbench_paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"

namespace kelto::wbpaint {

QFont font(double pixelSize, int weight) { return KeltoFonts::text(pixelSize, weight); }

QString drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& f, const QColor& color,
                 Qt::Alignment align) {
    const QFontMetricsF metrics(f);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    p.setFont(f);
    p.setPen(color);
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
    return shown;
}

double textWidth(const QString& text, const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text); }

void drawGlyph(QPainter& p, const QRectF& box, const IconGlyph& glyph, double size, const QColor& color) {
    KeltoIcon::paintGlyph(p, box, glyph, size, color);
}

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                 double borderWidth) {
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(rect, radius, fill, border, borderWidth));
}

QColor alpha(const QColor& color, double a) { return colormath::withAlpha(color, a); }

}  // namespace kelto::wbpaint
