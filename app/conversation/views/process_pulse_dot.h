#pragma once

// Three small dots in skyDeep whose brightness and lift run across them every
// 840 ms: the process block's "working" sign ("正在处理").

#include <QWidget>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class ProcessPulseDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 840;
    static constexpr double kRestingWave = 0.45;

    explicit ProcessPulseDot(QWidget* parent = nullptr);

    // 0.5 − 0.5 cos(2π p), p = (t − 0.16 i) mod 1.
    static double waveFor(double t, int dot);
    // The wave each dot shows now (kRestingWave under reduced motion).
    double wave(int dot) const;
    bool isRunning() const { return m_phase.isRepeating(); }

    QSize sizeHint() const override { return {18, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void start();

    KeltoAnimationController m_phase{kPeriodMs};
    bool m_still = false;
};

}  // namespace kelto
