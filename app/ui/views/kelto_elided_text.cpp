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
    updateGeometry();
    update();
}

QString KeltoElidedText::shownText() const { return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width()); }

QSize KeltoElidedText::sizeHint() const {
    const QFontMetricsF fm(m_font);
    return {int(std::ceil(fm.horizontalAdvance(m_text))), int(std::ceil(m_font.pixelSize() * m_lineHeight))};
}

QSize KeltoElidedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void KeltoElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color ? m_color() : palette().color(QPalette::WindowText));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace kelto
