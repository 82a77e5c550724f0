/*
 * Moves a scroll position to its end, either in one jump or by advancing a spring on each frame
 * tick. m_activity is the state: tick() moves the list only while it is tail, and leaving that
 * state cancels the ticker and clears the velocity. The position is a borrowed pointer, so
 * detach() has to run before it is destroyed.
 */
#include "app/ui/chat_scroll_controller.h"

#include <algorithm>
#include <cmath>

namespace kelto {

ChatScrollPosition::~ChatScrollPosition() = default;

ChatScrollController::ChatScrollController(Clock& clock) : m_clock(clock) {}

void ChatScrollController::attach(ChatScrollPosition* position) {
    goIdle();
    m_position = position;
}

void ChatScrollController::detach() {
    goIdle();
    m_position = nullptr;
}

void ChatScrollController::followTail(bool immediate) {
    if (!m_position || !m_position->hasContentDimensions()) return;
    const double end = m_position->maxScrollExtent();
    if (immediate) {
        stopFollowing();
        if (std::abs(m_position->pixels() - end) > kAtEnd) {
            // Code that reads activity() during the notifications of setPixels() sees a jump.
            m_activity = ScrollActivityKind::jump;
            m_position->setPixels(end);
            m_activity = ScrollActivityKind::idle;
        }
        return;
    }
    // Restarting a running chase would reset its velocity and make the motion stutter.
    if (m_activity == ScrollActivityKind::tail) return;
    if (std::abs(m_position->pixels() - end) > kAtEnd) beginTail();
}

void ChatScrollController::stopFollowing() {
    if (m_activity == ScrollActivityKind::tail) goIdle();
}

void ChatScrollController::beginActivity(ScrollActivityKind kind) {
    if (kind == ScrollActivityKind::tail) {
        followTail(false);
        return;
    }
    m_ticker.cancel();
    m_velocity = 0.0;
    m_activity = kind;
}

void ChatScrollController::beginTail() {
    m_activity = ScrollActivityKind::tail;
    m_velocity = 0.0;
    m_startedMicros = m_clock.monotonicMicros();
    m_previousElapsedMicros = 0;
    m_ticker = m_clock.frameTicks([this](qint64 now) { tick(now); });
}

void ChatScrollController::goIdle() {
    m_ticker.cancel();
    m_velocity = 0.0;
    m_activity = ScrollActivityKind::idle;
}

void ChatScrollController::tick(qint64 monotonicMicros) {
    if (m_activity != ScrollActivityKind::tail || !m_position) return;
    const qint64 elapsed = monotonicMicros - m_startedMicros;
    // A late frame counts as at most 1/30 s, so a 200 ms stall does not make the list leap. The
    // uncapped time is stored next, so the rest is not made up.
    const double dt = std::min(double(elapsed - m_previousElapsedMicros) / 1e6, kMaxStepSeconds);
    m_previousElapsedMicros = elapsed;
    if (!(dt > 0.0)) return;

    // The end is read on every frame, so growing content moves the target.
    const double target = m_position->maxScrollExtent();
    const double gap = target - m_position->pixels();
    if (std::abs(gap) < kSettleGap && std::abs(m_velocity) < kSettleVelocity) {
        m_position->setPixels(target);
        goIdle();
        return;
    }
    const double x = m_position->pixels() - target;
    const double v = m_velocity;
    // This is the exact solution of the critically damped spring over dt, so it does not grow
    // unstable with longer steps. From rest 100 px short of the end, a 1/60 s step leaves about 92
    // px.
    const double c = v + kOmega * x;
    const double e = std::exp(-kOmega * dt);
    double next = target + (x + c * dt) * e;
    m_velocity = (v - kOmega * c * dt) * e;
    const double clamped = std::max(m_position->minScrollExtent(), std::min(next, target));
    // Running into either limit drops the velocity, so the next frame starts from rest.
    if (clamped != next) m_velocity = 0.0;
    next = clamped;
    // Overscroll means the list refused part of the move, and the chase ends instead of pushing
    // on.
    if (m_position->setPixels(next) != 0.0) goIdle();
}

}  // namespace kelto
