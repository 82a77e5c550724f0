/*
 * Draws a font glyph centred in a box after nudging and scaling it by that glyph's optical values.
 * The widget supplies the size and colour and passes them to the static paintGlyph, which other
 * widgets can call with their own painter. The setters only store and repaint, except that a new
 * size also tells the layout.
 */
#include "app/ui/views/kelto_icon.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_icon_optics.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kept_line.h"

#include <QPainter>

namespace kelto {

KeltoIcon::KeltoIcon(std::optional<IconGlyph> icon, std::optional<double> size, std::optional<QColor> color,
                     QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeltoIcon::setIcon(std::optional<IconGlyph> icon) {
    m_icon = std::move(icon);
    update();
}

void KeltoIcon::setIconSize(std::optional<double> size) {
    m_size = size;
    updateGeometry();
    update();
}

void KeltoIcon::setColor(std::optional<QColor> color) {
    m_color = color;
    update();
}

void KeltoIcon::setColorSource(std::function<QColor()> source) {
    m_colorSource = std::move(source);
    update();
}

QColor KeltoIcon::paintedColor() const {
    // The source wins over a stored colour, and the palette's text colour is the last resort.
    if (m_colorSource) return m_colorSource();
    return m_color.value_or(palette().color(QPalette::WindowText));
}

QTransform KeltoIcon::opticTransform(const std::optional<IconGlyph>& icon, std::optional<double> size, QPointF centre) {
    QTransform transform;
    if (!icon) return transform;
    const KeltoOptic optic = KeltoIconOptics::of(*icon);
    const double reference = size.value_or(kDefaultSize);
    // The shift is a fraction of the size: 0.05 at 24 px moves the glyph 1.2 px. QTransform
    // applies the latest call to points first, so the scaling below happens before this shift and
    // does not enlarge it.
    if (optic.dx != 0 || optic.dy != 0) transform.translate(optic.dx * reference, optic.dy * reference);
    if (optic.scale != 1.0) {
        transform.translate(centre.x(), centre.y());
        transform.scale(optic.scale, optic.scale);
        transform.translate(-centre.x(), -centre.y());
    }
    return transform;
}

void KeltoIcon::paintGlyph(QPainter& painter, const QRectF& box, const IconGlyph& icon, double size,
                           const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The true combines the correction with the painter's current transform; otherwise it would
    // replace the caller's.
    painter.setTransform(opticTransform(icon, size, box.center()), true);
    QFont font = KeltoFonts::icon(size);
    // The font is a copy, so changing its family leaves the cached one alone.
    if (icon.fontFamily != QLatin1String("Lucide400")) font.setFamily(icon.fontFamily);
    painter.setFont(font);
    painter.setPen(color);
    // Laid out once per glyph and font: the icons were a tenth of a workbench frame's paint.
    keptline::drawIn(painter, box, Qt::AlignCenter, icon.text());
    painter.restore();
}

QSize KeltoIcon::sizeHint() const {
    // Rounded up so that a fractional size still fits: 16.5 asks for 17.
    const int side = qCeil(m_size.value_or(kDefaultSize));
    return {side, side};
}

void KeltoIcon::paintEvent(QPaintEvent*) {
    if (!m_icon) return;
    QPainter painter(this);
    const double size = m_size.value_or(kDefaultSize);
    paintGlyph(painter, QRectF(rect()), *m_icon, size, paintedColor());
}

}  // namespace kelto
