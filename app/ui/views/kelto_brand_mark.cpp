#include "app/ui/views/kelto_brand_mark.h"

#include "app/ui/brand_mark_geometry.h"
#include "app/ui/kelto_colors.h"

#include <QPainter>

#include <cmath>

namespace kelto {

KeltoBrandMark::KeltoBrandMark(double size, std::optional<QColor> color, bool tight, QWidget* parent)
    : QWidget(parent), m_size(size), m_color(color), m_tight(tight) {
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void KeltoBrandMark::setColor(std::optional<QColor> color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

QColor KeltoBrandMark::color() const { return m_color.value_or(KeltoColors::skyDeep()); }

QSize KeltoBrandMark::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void KeltoBrandMark::paint(QPainter& painter, const QRectF& box, const QColor& color, bool tight) {
    if (box.isEmpty()) return;
    const brandmark::Drawing drawing = brandmark::drawingFor(box.size(), tight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    QPen pen(color, drawing.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drawing.centreLine);
    painter.restore();
}

void KeltoBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), color(), m_tight);
}

}  // namespace kelto
