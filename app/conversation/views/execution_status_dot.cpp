/*
 * Fills a small disc with a colour asked from a callback at each paint, so replacing the callback
 * only needs a repaint.
 */
#include "app/conversation/views/execution_status_dot.h"

#include <QPainter>

#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

ExecutionStatusDot::ExecutionStatusDot(std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)) {
    setFixedSize(kSize, kSize);
}

void ExecutionStatusDot::setColor(std::function<QColor()> color) {
    m_color = std::move(color);
    update();
}

void ExecutionStatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A radius of half the side, 6 / 2 = 3, rounds the square into a circle.
    KeltoBoxPainter::paint(p, KeltoBox{QRectF(0, 0, kSize, kSize), kSize / 2.0, m_color()});
}

}  // namespace kelto
