/*
 * Turns a left-button drag into horizontal deltas and fades a line in while the pointer hovers or
 * drags. Enter, leave, press and release keep two flags, and the line fades out only once both are
 * clear. The fade value runs from 0 to 1 and repaints the widget at each change.
 */
#include "app/workbench/views/sidebar_resize_handle.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

SidebarResizeHandle::SidebarResizeHandle(std::function<void(double)> onDrag, std::function<void()> onDragEnd,
                                         QWidget* parent)
    : QWidget(parent),
      m_onDrag(std::move(onDrag)),
      m_onDragEnd(std::move(onDragEnd)),
      m_fade(new KeltoAnimationController(kFadeMs, 0, this)) {
    setObjectName(QStringLiteral("sidebar-resize-handle"));
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
    connect(m_fade, &KeltoAnimationController::valueChanged, this, [this] { update(); });
}

double SidebarResizeHandle::lineOpacity() const { return 0.42 * m_fade->value(); }

void SidebarResizeHandle::fadeTo(bool on) {
    if (desktopappearance::reduceMotion()) return m_fade->setValue(on ? 1 : 0);
    if (on)
        m_fade->forward();
    else
        m_fade->reverse();
}

void SidebarResizeHandle::enterEvent(QEnterEvent* event) {
    m_hover = true;
    fadeTo(true);
    QWidget::enterEvent(event);
}

void SidebarResizeHandle::leaveEvent(QEvent* event) {
    m_hover = false;
    // A drag keeps the line lit outside the strip; the release then fades it if the pointer is
    // gone.
    if (!m_dragging) fadeTo(false);
    QWidget::leaveEvent(event);
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragging = true;
    // Global x, because the handle may move with the edge it drags and local positions would shift
    // under it. From 100 to 103 to 101 the callback gets 3, then -2.
    m_lastX = event->globalPosition().x();
    fadeTo(true);
    event->accept();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return QWidget::mouseMoveEvent(event);
    const double x = event->globalPosition().x();
    const double dx = x - m_lastX;
    m_lastX = x;
    if (dx != 0 && m_onDrag) m_onDrag(dx);
    event->accept();
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    if (!m_hover) fadeTo(false);
    if (m_onDragEnd) m_onDragEnd();
    event->accept();
}

void SidebarResizeHandle::paintEvent(QPaintEvent*) {
    const double a = lineOpacity();
    if (a <= 0) return;
    QPainter p(this);
    // Centred: at a width of 8 the 2.5 px line starts at 2.75.
    p.fillRect(QRectF((width() - 2.5) / 2, 0, 2.5, height()), wbpaint::alpha(KeltoColors::skyDeep(), a));
}

}  // namespace kelto
