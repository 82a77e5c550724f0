#pragma once

// A value from 0 to 1 driven over time on the injectable clock's frame
// ticks: forward toward 1, reverse toward 0, with its own forward and reverse
// durations and a status that reads dismissed at 0 and completed at 1.
// A run covers the remaining distance in its share of the duration
// (forward from 0.5 takes half the forward duration), along the run's curve
// when it has one (linear otherwise).

#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_animation.h"
#include "engine/clock.h"

#include <optional>

namespace kelto {

class KeltoAnimationController : public KeltoAnimation {
    Q_OBJECT
public:
    enum class Status { dismissed, forward, reverse, completed };
    Q_ENUM(Status)

    explicit KeltoAnimationController(int durationMs, double value = 0.0, QObject* parent = nullptr);

    int duration() const { return m_durationMs; }
    void setDuration(int ms) { m_durationMs = ms; }
    // The reverse duration; the forward one unless set.
    int reverseDuration() const { return m_reverseMs ? *m_reverseMs : m_durationMs; }
    void setReverseDuration(int ms) { m_reverseMs = ms; }

    double value() const override { return m_value; }
    Status status() const { return m_status; }
    bool isAnimating() const { return m_ticks.isActive(); }
    bool isCompleted() const { return m_status == Status::completed; }
    bool isDismissed() const { return m_status == Status::dismissed; }

    // Stops any run and jumps to `value` (clamped to 0..1).
    void setValue(double value);
    // `curve` eases this run only: the value goes from where it stands to
    // the end along curve(elapsed ÷ run time).
    void forward(std::optional<double> from = std::nullopt, std::optional<motion::CubicCurve> curve = std::nullopt);
    void reverse(std::optional<double> from = std::nullopt, std::optional<motion::CubicCurve> curve = std::nullopt);
    // Runs from the current value up to 1 and round again from 0, a whole
    // lap per duration, until stopped or another run begins. A stop keeps the
    // value, so a later repeat goes on from the same phase.
    void repeat();
    bool isRepeating() const { return m_repeating && m_ticks.isActive(); }
    void stop();

signals:
    // Only when the status differs from the last one reported.
    void statusChanged(KeltoAnimationController::Status status);

private:
    void animateTo(double target, std::optional<motion::CubicCurve> curve);
    void onTick(qint64 nowMicros);
    void internalSetValue(double value);
    void checkStatusChanged();

    double m_value = 0;
    Status m_status = Status::dismissed;
    Status m_lastReported = Status::dismissed;
    bool m_forwardDirection = true;
    bool m_repeating = false;
    int m_durationMs;
    std::optional<int> m_reverseMs;
    double m_from = 0;
    double m_to = 0;
    std::optional<motion::CubicCurve> m_curve;
    qint64 m_startMicros = 0;
    qint64 m_runMicros = 0;
    Timer m_ticks;
};

}  // namespace kelto
