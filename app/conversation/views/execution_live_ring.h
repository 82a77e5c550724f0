#pragma once

// The mark of work in progress: the brand mark at 13 px in a 14 × 14 box,
// its opacity breathing between 1.0 and 0.4 and back every 800 ms (ease in
// and out). It ticks only while shown, and stands still at full opacity
// when the desktop asks for reduced motion.

#include <QWidget>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class ExecutionLiveRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 14;
    static constexpr double kMark = 13;
    static constexpr int kHalfCycleMs = 800;

    explicit ExecutionLiveRing(QWidget* parent = nullptr);

    double opacity() const;
    bool isPulsing() const { return m_pulse.isRepeating(); }
    QSize sizeHint() const override { return {kBox, kBox}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();

    // One lap is a whole breath: out over the first half, back over the second.
    KeltoAnimationController m_pulse{2 * kHalfCycleMs};
};

}  // namespace kelto
