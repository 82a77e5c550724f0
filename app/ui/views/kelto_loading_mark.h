#pragma once

// The compact brand mark at the centre of the loading surface: 1,120 of the
// stage's particles round a small ring, started 2 s into the cycle so the
// ring is already gathering. Neutral marks are grey.

#include "app/ui/views/kelto_particle_stage.h"

namespace kelto {

class KeltoLoadingMark : public KeltoParticleStage {
    Q_OBJECT
public:
    static constexpr double kTimeOffset = 2.0;

    // Still when asked or when the desktop turns animations off.
    KeltoLoadingMark(bool still, bool neutral, KeltoAnimation* leave, QWidget* parent = nullptr);

    bool isNeutral() const { return m_neutral; }
    void setStill(bool still);

protected:
    bool event(QEvent* event) override;
    std::optional<QColor> currentTint() const override;

private:
    Options optionsNow() const;

    bool m_still;
    bool m_neutral;
    KeltoAnimation* m_leave;
};

}  // namespace kelto
