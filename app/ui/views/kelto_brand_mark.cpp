#include "app/ui/views/kelto_brand_mark.h"

#include "app/ui/brand_mark_geometry.h"
#include "app/ui/kelto_colors.h"

#include <QImage>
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
    const QColor ink = color();
    const QTransform at = painter.deviceTransform();
    // Stroked once per size and colour, then blitted: an antialiased stroke
    // blends each pixel's coverage over what is there as an image of that
    // coverage does, so the pixels are the same. Scaled or off the pixel
    // grid it is stroked each time.
    if (at.type() > QTransform::TxTranslate || at.dx() != std::floor(at.dx()) || at.dy() != std::floor(at.dy())) {
        paint(painter, QRectF(0, 0, m_size, m_size), ink, m_tight);
        return;
    }
    const QSize side = size();
    if (m_stroked.size() != side || m_strokedInk != ink.rgba()) {
        m_stroked = QImage(side, QImage::Format_ARGB32_Premultiplied);
        m_stroked.fill(Qt::transparent);
        QPainter stroke(&m_stroked);
        paint(stroke, QRectF(0, 0, m_size, m_size), ink, m_tight);
        m_strokedInk = ink.rgba();
    }
    painter.drawImage(0, 0, m_stroked);
}

}  // namespace kelto
