/*
 * Turns a plain button into a tap area that paints nothing but a hover fill. Mouse, Space and the
 * Enter keys all end in the button's clicked signal, which calls onTap if it is set at that
 * moment.
 */
#include "app/ui/views/kelto_ink_well.h"

#include "app/ui/views/kelto_box_painter.h"

#include <QKeyEvent>
#include <QPainter>

namespace kelto {

KeltoInkWell::KeltoInkWell(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap) onTap();
    });
}

void KeltoInkWell::paintEvent(QPaintEvent*) {
    if (!m_hover || !hoverColor || !isEnabled()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is fetched here on each paint, so a palette change needs only a repaint.
    KeltoBoxPainter::paint(painter, {QRectF(rect()), radius, hoverColor()});
}

void KeltoInkWell::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KeltoInkWell::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KeltoInkWell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            event->accept();
            // click() takes the same path as a mouse tap and does nothing while the button is
            // disabled.
            click();
            return;
        default: QAbstractButton::keyPressEvent(event);  // Space
    }
}

}  // namespace kelto
