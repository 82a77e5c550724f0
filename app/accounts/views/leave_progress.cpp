/*
 * Recomputes its value from the exit controller on demand and forwards that controller's changes;
 * once the controller is gone, the guarded pointer makes the value 0.
 */
#include "app/accounts/views/leave_progress.h"

#include "app/accounts/launch_page_rules.h"
#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

LeaveProgress::LeaveProgress(KeltoAnimationController* exit, double from, QObject* parent)
    : KeltoAnimation(parent), m_exit(exit), m_from(from) {
    connect(exit, &KeltoAnimation::valueChanged, this, [this] { emit valueChanged(value()); });
}

void LeaveProgress::setFrom(double from) {
    if (from == m_from) return;
    // Taken under the old m_from, to compare with the new value.
    const double before = value();
    m_from = from;
    if (value() != before) emit valueChanged(value());
}

double LeaveProgress::value() const { return m_exit ? launchpage::leaveProgressValue(m_exit->value(), m_from) : 0; }

}  // namespace kelto
