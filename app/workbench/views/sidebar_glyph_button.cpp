/*
 * Paints a square button from its current state: a fill for hover or press, the glyph, then an
 * optional dot. The setters and the enter and leave handlers only store a value and ask for a
 * repaint, so paintEvent() is where the look is decided.
 */
#include "app/workbench/views/sidebar_glyph_button.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

SidebarGlyphButton::SidebarGlyphButton(const IconGlyph& glyph, const QString& tooltip, int side, double glyphSize,
                                       QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph), m_side(side), m_glyphSize(glyphSize) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab only; a click does not give it keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setTooltip(tooltip);
}

void SidebarGlyphButton::setGlyph(const IconGlyph& glyph) {
    m_glyph = glyph;
    update();
}

void SidebarGlyphButton::setTooltip(const QString& tooltip) {
    setAccessibleName(tooltip);
    if (!tooltip.isEmpty()) KeltoTooltip::attach(this, tooltip);
}

void SidebarGlyphButton::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

void SidebarGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing so that fill, glyph and dot fade together.
    p.setOpacity(m_opacity);
    if (isEnabled() && (m_hover || isDown()))
        wbpaint::fillRounded(p, QRectF(rect()), 6, wbpaint::alpha(KeltoColors::ink(), isDown() ? 0.09 : 0.06));
    // Without a colour source, or with an empty one, the muted ink is used.
    const QColor color = m_color ? m_color() : KeltoColors::inkMuted();
    wbpaint::drawGlyph(p, QRectF(rect()), m_glyph, m_glyphSize, isEnabled() ? color : wbpaint::alpha(color, 0.4));
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(KeltoColors::danger());
        // In a button 30 px wide the dot spans x 21 to 27 and y 4 to 10.
        p.drawEllipse(QRectF(width() - 9, 4, 6, 6));
    }
}

void SidebarGlyphButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarGlyphButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kelto
