/*
 * Measures, cuts and paints one line of text, and shapes it again only when the text or the width
 * changes. sizeHint caches the natural width and shownText caches the cut line with its prepared
 * layout; setText drops both. Painting reads the colour afresh and draws the cached layout.
 */
#include "app/ui/views/kelto_elided_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kelto {

KeltoElidedText::KeltoElidedText(const QString& text, const QFont& font, double lineHeight, ColorFn color,
                                 QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_lineHeight(lineHeight), m_color(std::move(color)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KeltoElidedText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_natural.reset();
    // A widget's width is never negative, so -1 forces a new cut even at an unchanged width.
    m_shownWidth = -1;
    updateGeometry();
    update();
}

QString KeltoElidedText::shownText() const {
    // Shaping is the cost of a row: the cut is made once per text and width.
    if (m_shownWidth != width()) {
        m_shownWidth = width();
        m_shown.setText(QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width()));
        m_shown.setTextFormat(Qt::PlainText);
        m_shown.setPerformanceHint(QStaticText::AggressiveCaching);
        m_shown.prepare(QTransform(), m_font);
    }
    return m_shown.text();
}

QSize KeltoElidedText::sizeHint() const {
    if (!m_natural) m_natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
    // The font must be sized in pixels, as pixelSize() is -1 otherwise; 13 px at 1.5 gives 19.5,
    // so 20.
    return {int(std::ceil(*m_natural)), int(std::ceil(m_font.pixelSize() * m_lineHeight))};
}

QSize KeltoElidedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void KeltoElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color ? m_color() : palette().color(QPalette::WindowText));
    // Called for its side effect of bringing m_shown up to date.
    shownText();
    const double top = (height() - QFontMetricsF(m_font).height()) / 2.0;
    painter.drawStaticText(QPointF(0, top), m_shown);
}

}  // namespace kelto
