/*
 * Holds an optional glyph in a box of fixed size and leaves the drawing to KeltoIcon::paintGlyph,
 * so changing the glyph needs a repaint but no new layout.
 */
#include "app/ui/views/kelto_glyph_box.h"

#include "app/ui/views/kelto_icon.h"

#include <QPainter>

namespace kelto {

KeltoGlyphBox::KeltoGlyphBox(std::optional<IconGlyph> glyph, double glyphSize, int side, ColorFn color, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_glyphSize(glyphSize), m_color(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeltoGlyphBox::setGlyph(std::optional<IconGlyph> glyph) {
    m_glyph = std::move(glyph);
    update();
}

void KeltoGlyphBox::paintEvent(QPaintEvent*) {
    if (!m_glyph) return;
    QPainter painter(this);
    // Without a colour function the glyph is black.
    KeltoIcon::paintGlyph(painter, QRectF(rect()), *m_glyph, m_glyphSize, m_color ? m_color() : QColor(Qt::black));
}

}  // namespace kelto
