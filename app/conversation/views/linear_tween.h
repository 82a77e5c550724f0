#pragma once

// A value that moves linearly to its target over a fixed time on the
// clock's frame ticks (at once under reduced motion), telling its owner on
// every step. The small fades of the message cards and chips use it.

#include <QObject>

#include <functional>

#include "engine/clock.h"

namespace kelto {

class LinearTween {
public:
    LinearTween(double value, int durationMs, std::function<void()> onStep, QObject* context);

    double value() const;
    double target() const { return m_to; }
    bool isRunning() const { return m_ticks.isActive(); }
    void animateTo(double target);

private:
    double m_from;
    double m_to;
    int m_durationMs;
    qint64 m_startMicros = 0;
    std::function<void()> m_onStep;
    QObject* m_context;
    Timer m_ticks;
};

}  // namespace kelto
