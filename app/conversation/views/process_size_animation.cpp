/*
 * Wraps one child widget and reports a height that glides to the child's new height instead of
 * jumping. A layout request leads to contentChanged(), which stores start, target and width and
 * starts the controller; each value it emits makes the parent layout ask heightForWidth() again.
 * The child itself gets its full height at once, so only the box around it moves. A change of
 * width skips the glide, because the stored heights hold for m_width only.
 */
#include "app/conversation/views/process_size_animation.h"

#include <QEvent>

#include <cmath>

#include "app/conversation/motion_duration.h"
#include "app/ui/motion_curves.h"

namespace kelto {

ProcessSizeAnimation::ProcessSizeAnimation(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    child->setParent(this);
    child->show();
    connect(&m_size, &KeltoAnimationController::valueChanged, this, [this] { updateGeometry(); });
}

int ProcessSizeAnimation::childHeight(int width) const {
    if (!m_child) return 0;
    return m_child->hasHeightForWidth() ? m_child->heightForWidth(width) : m_child->sizeHint().height();
}

int ProcessSizeAnimation::shownHeight() const {
    const double t = motion::kEaseOutCubic.transform(m_size.value());
    return int(std::round(m_from + (m_to - m_from) * t));
}

void ProcessSizeAnimation::contentChanged() {
    const int w = width();
    const int target = childHeight(w);
    if (m_to < 0 || w != m_width) {
        m_width = w;
        m_to = target;
        m_size.setValue(1.0);
    } else if (target != m_to) {
        // Read before m_to changes, so a glide already under way goes on from the height now
        // shown: at 150 on the way from 100 to 200, a new target of 80 starts from 150.
        m_from = shownHeight();
        m_to = target;
        const int ms = motionDurationFor(kDurationMs);
        if (ms == 0) {
            m_size.setValue(1.0);
        } else {
            m_size.setDuration(ms);
            m_size.forward(0.0);
        }
    }
    if (m_child) m_child->setGeometry(0, 0, w, target);
    updateGeometry();
}

QSize ProcessSizeAnimation::sizeHint() const {
    const int w = m_child ? m_child->sizeHint().width() : 0;
    return {w, heightForWidth(w)};
}

int ProcessSizeAnimation::heightForWidth(int width) const {
    // Another width (a resize) shows the content's height at once.
    if (m_to < 0 || width != m_width || !m_size.isAnimating()) return childHeight(width);
    return shownHeight();
}

void ProcessSizeAnimation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize in height alone, such as the glide itself causes, leaves the glide running.
    if (width() != m_width) {
        m_width = width();
        m_to = childHeight(m_width);
        m_size.setValue(1.0);
    }
    if (m_child) m_child->setGeometry(0, 0, width(), childHeight(width()));
}

bool ProcessSizeAnimation::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) contentChanged();
    return QWidget::event(event);
}

}  // namespace kelto
