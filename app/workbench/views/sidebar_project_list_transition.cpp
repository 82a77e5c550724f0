/*
 * Holds one current child and at most one that is fading out. A new key moves the current child to
 * the leaving place and animates both; with reduced motion the old one is deleted at once.
 */
#include "app/workbench/views/sidebar_project_list_transition.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/workbench/views/workbench_motion.h"

namespace kelto {

namespace {

constexpr motion::CubicCurve kEaseInCubic{0.55, 0.055, 0.675, 0.19};

}  // namespace

SidebarProjectListTransition::SidebarProjectListTransition(QWidget* parent) : QWidget(parent) {}

void SidebarProjectListTransition::setChild(const QString& key, QWidget* child) {
    if (m_child && key == m_key) {
        if (child != m_child) delete child;
        return;
    }
    m_key = key;
    // A quick second switch drops the child still fading, so no more than two exist.
    if (m_leaving) delete m_leaving;
    m_leaving = m_child;
    m_child = child;
    if (m_child) {
        m_child->setParent(this);
        m_child->setGeometry(rect());
        // setParent() hides a widget, so show() has to follow it.
        m_child->show();
    }
    if (desktopappearance::reduceMotion()) {
        if (m_leaving) delete m_leaving;
        return;
    }
    if (m_leaving) animate(m_leaving, false);
    if (m_child) animate(m_child, true);
}

void SidebarProjectListTransition::animate(QWidget* widget, bool in) {
    const double h = height();
    QPointer<QWidget> target(widget);
    wbmotion::run(
        widget, kMs,
        [in, h](double t) {
            const double v = in ? motion::kEaseOutCubic.transform(t) : 1 - kEaseInCubic.transform(t);
            // At a height of 500 the new child starts 20 px high and settles at 0; the old one
            // stays in place.
            return KeltoMotionEffect::Look{v, 1.0, QPointF(), QPointF(0, in ? -0.04 * h * (1 - v) : 0)};
        },
        [target, in] {
            // The guarded pointer is null if another switch has already deleted the widget.
            if (!in && target) target->deleteLater();
        });
}

void SidebarProjectListTransition::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_child) m_child->setGeometry(rect());
    if (m_leaving) m_leaving->setGeometry(rect());
}

}  // namespace kelto
