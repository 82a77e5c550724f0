/*
 * Advances Qt's animations on the clock's frame ticks and measures their time on the same clock,
 * so both follow an injected clock.
 */
#include "app/ui/views/kelto_animation_driver.h"

namespace kelto {

KeltoAnimationDriver::KeltoAnimationDriver(QObject* parent) : QAnimationDriver(parent) {}

KeltoAnimationDriver::~KeltoAnimationDriver() {
    m_ticks.cancel();
    if (isRunning()) QAnimationDriver::stop();
}

qint64 KeltoAnimationDriver::elapsed() const {
    // Before the first start there is no clock to read.
    if (!m_clock) return 0;
    return (m_clock->monotonicMicros() - m_startMicros) / 1000;
}

void KeltoAnimationDriver::start() {
    m_clock = &Clock::current();
    m_startMicros = m_clock->monotonicMicros();
    m_ticks = m_clock->frameTicks([this](qint64) { advance(); }, this);
    QAnimationDriver::start();
}

void KeltoAnimationDriver::stop() {
    m_ticks.cancel();
    QAnimationDriver::stop();
}

}  // namespace kelto
