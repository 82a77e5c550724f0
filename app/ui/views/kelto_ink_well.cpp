#include "app/ui/views/kelto_ink_well.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace kelto {

KeltoInkWell::KeltoInkWell(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void KeltoInkWell::paintEvent(QPaintEvent*) {
    if (!m_hover || !hoverColor) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(painter, {QRectF(rect()), radius, hoverColor()});
}

void KeltoInkWell::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void KeltoInkWell::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void KeltoInkWell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void KeltoInkWell::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void KeltoInkWell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        event->accept();
        tap();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void KeltoInkWell::tap() {
    if (onTap) onTap();
}

}  // namespace kelto
