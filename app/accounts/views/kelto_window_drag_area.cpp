#include "app/accounts/views/kelto_window_drag_area.h"

#include <QApplication>
#include <QMouseEvent>

namespace kelto {

KeltoWindowDragArea::KeltoWindowDragArea(KeltoWindowControls controls, QWidget* parent)
    : QWidget(parent), m_controls(std::move(controls)) {
    setObjectName(QStringLiteral("kelto-window-drag-area"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_NoMousePropagation);
}

void KeltoWindowDragArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) m_pressAt = event->position().toPoint();
}

void KeltoWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    // Once per press, while the button is still down: the host moves the
    // window with the pointer from here on.
    m_pressAt.reset();
    auto drag = m_controls.startDrag();
}

void KeltoWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!(event->buttons() & Qt::LeftButton)) m_pressAt.reset();
}

void KeltoWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click starts no drag.
    m_pressAt.reset();
    auto zoom = m_controls.zoom();
}

}  // namespace kelto
