/*
 * Works out its value on demand from the clock: value() interpolates from m_from to m_to while the
 * ticks are active and otherwise returns m_to. animateTo sets the new ends and start time, and
 * each tick only checks for the end and calls the owner, who then reads value().
 */
#include "app/conversation/views/linear_tween.h"

#include <algorithm>

#include "app/ui/desktop_appearance.h"

namespace kelto {

LinearTween::LinearTween(double value, int durationMs, std::function<void()> onStep, QObject* context)
    : m_from(value), m_to(value), m_durationMs(durationMs), m_onStep(std::move(onStep)), m_context(context) {}

double LinearTween::value() const {
    if (!m_ticks.isActive() || m_durationMs <= 0) return m_to;
    const double t = (Clock::current().monotonicMicros() - m_startMicros) / (m_durationMs * 1000.0);
    return m_from + (m_to - m_from) * std::clamp(t, 0.0, 1.0);
}

void LinearTween::animateTo(double target) {
    if (target == m_to) return;
    // Read before m_to changes, so a reversal does not jump: turned back at 0.4, the value runs
    // from 0.4 to 0 over the full duration.
    const double now = value();
    m_to = target;
    if (desktopappearance::reduceMotion() || m_durationMs <= 0) {
        m_ticks.cancel();
        m_from = target;
        if (m_onStep) m_onStep();
        return;
    }
    m_from = now;
    Clock& clock = Clock::current();
    m_startMicros = clock.monotonicMicros();
    m_ticks = clock.frameTicks(
        [this](qint64 micros) {
            const bool done = micros - m_startMicros >= qint64(m_durationMs) * 1000;
            if (done) {
                m_from = m_to;
                m_ticks.cancel();
            }
            if (m_onStep) m_onStep();
        },
        m_context);
    if (m_onStep) m_onStep();
}

}  // namespace kelto
