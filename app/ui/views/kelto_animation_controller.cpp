/*
 * Moves a value between 0 and 1 on the clock's frame ticks and reports value and status changes.
 * forward() and reverse() set the direction first and then share animateTo(), which either settles
 * at once or starts a run; repeat() starts one without an end. onTick() works out the value from
 * the time elapsed since the start, not step by step, so late or skipped ticks do not slow a run.
 */
#include "app/ui/views/kelto_animation_controller.h"

#include <algorithm>
#include <cmath>

namespace kelto {

KeltoAnimationController::KeltoAnimationController(int durationMs, double value, QObject* parent)
    : KeltoAnimation(parent), m_durationMs(durationMs) {
    internalSetValue(value);
    // The starting status counts as reported, so the first statusChanged comes only with a real
    // change.
    m_lastReported = m_status;
}

void KeltoAnimationController::internalSetValue(double value) {
    m_value = std::clamp(value, 0.0, 1.0);
    if (m_value == 0.0)
        m_status = Status::dismissed;
    else if (m_value == 1.0)
        m_status = Status::completed;
    else
        m_status = m_forwardDirection ? Status::forward : Status::reverse;
}

void KeltoAnimationController::checkStatusChanged() {
    if (m_status == m_lastReported) return;
    m_lastReported = m_status;
    emit statusChanged(m_status);
}

// Value and status stay as they are: a run stopped midway still reads forward or reverse.
void KeltoAnimationController::stop() { m_ticks.cancel(); }

void KeltoAnimationController::setValue(double value) {
    stop();
    internalSetValue(value);
    emit valueChanged(m_value);
    checkStatusChanged();
}

void KeltoAnimationController::forward(std::optional<double> from, std::optional<motion::CubicCurve> curve) {
    m_forwardDirection = true;
    if (from) setValue(*from);
    animateTo(1.0, curve);
}

void KeltoAnimationController::reverse(std::optional<double> from, std::optional<motion::CubicCurve> curve) {
    m_forwardDirection = false;
    if (from) setValue(*from);
    animateTo(0.0, curve);
}

void KeltoAnimationController::repeat() {
    stop();
    m_forwardDirection = true;
    // Without a duration there is no lap to divide by, so the value just stays put.
    if (m_durationMs <= 0) return;
    Clock& clock = Clock::current();
    // Laps wrap at 1; a value of 1 starts the next lap.
    m_from = m_value >= 1.0 ? 0.0 : m_value;
    m_startMicros = clock.monotonicMicros();
    m_runMicros = qint64(m_durationMs) * 1000;
    m_repeating = true;
    m_status = Status::forward;
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
    checkStatusChanged();
}

void KeltoAnimationController::animateTo(double target, std::optional<motion::CubicCurve> curve) {
    const int directionMs = m_forwardDirection ? m_durationMs : reverseDuration();
    // A run gets the share of the duration that matches its distance: 1100 ms from 0.25 to 1
    // becomes 825000 µs.
    const qint64 runMicros = qint64(std::llround(directionMs * 1000.0 * std::abs(target - m_value)));
    stop();
    m_repeating = false;
    if (runMicros <= 0) {
        if (m_value != target) {
            m_value = target;
            emit valueChanged(m_value);
        }
        m_status = m_forwardDirection ? Status::completed : Status::dismissed;
        checkStatusChanged();
        return;
    }
    Clock& clock = Clock::current();
    m_from = m_value;
    m_to = target;
    m_curve = curve;
    m_startMicros = clock.monotonicMicros();
    m_runMicros = runMicros;
    m_status = m_forwardDirection ? Status::forward : Status::reverse;
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
    checkStatusChanged();
}

void KeltoAnimationController::onTick(qint64 nowMicros) {
    const qint64 elapsed = nowMicros - m_startMicros;
    if (m_repeating) {
        // From 0.25 with laps of 200 ms, 300 ms elapsed gives 1.75 and so 0.75; the whole laps
        // drop out.
        const double lap = m_from + double(elapsed) / double(m_runMicros);
        m_value = lap - std::floor(lap);
    } else if (elapsed >= m_runMicros) {
        m_value = m_to;
        m_status = m_forwardDirection ? Status::completed : Status::dismissed;
        // Cancelled before the signals below, so listeners see no active run and one they start is
        // not cancelled here.
        m_ticks.cancel();
    } else {
        const double progress = double(elapsed) / double(m_runMicros);
        const double eased = m_curve ? m_curve->transform(progress) : progress;
        m_value = std::clamp(m_from + (m_to - m_from) * eased, 0.0, 1.0);
    }
    // Listeners may start another run; nothing here reads state after them.
    emit valueChanged(m_value);
    checkStatusChanged();
}

}  // namespace kelto
