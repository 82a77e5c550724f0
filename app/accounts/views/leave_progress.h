#pragma once

// The launch page's share of the overlay's exit: 0 for the first `from` of
// the exit, then 0 to 1 over the rest.

#include "app/ui/views/kelto_animation.h"

#include <QPointer>

namespace kelto {

class KeltoAnimationController;

class LeaveProgress : public KeltoAnimation {
    Q_OBJECT
public:
    explicit LeaveProgress(KeltoAnimationController* exit, double from = 0, QObject* parent = nullptr);

    double from() const { return m_from; }
    // Tells the followers when the value moves with it.
    void setFrom(double from);
    double value() const override;

private:
    QPointer<KeltoAnimationController> m_exit;
    double m_from;
};

}  // namespace kelto
