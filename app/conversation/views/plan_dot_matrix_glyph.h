#pragma once

// The running step of a task plan: four dots in a 2 × 2 square whose
// brightness runs round it clockwise every 1280 ms.

#include <QWidget>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class PlanDotMatrixGlyph : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1280;

    explicit PlanDotMatrixGlyph(QWidget* parent = nullptr);

    // Dots clockwise from the top left: 0.28 + 0.68 (0.5 − 0.5 cos(2π ((t − 0.25 i) mod 1))).
    static double opacityFor(double t, int dot);
    double opacity(int dot) const { return opacityFor(m_phase.value(), dot); }
    bool isRunning() const { return m_phase.isRepeating(); }

    QSize sizeHint() const override { return {15, 15}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void start();

    KeltoAnimationController m_phase{kPeriodMs};
};

}  // namespace kelto
