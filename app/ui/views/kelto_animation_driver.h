#pragma once

// Runs Qt's animations on the injectable clock: every frame tick of
// Clock::current() advances them, and their time is that clock's.

#include "engine/clock.h"

#include <QAnimationDriver>

namespace kelto {

class KeltoAnimationDriver : public QAnimationDriver {
    Q_OBJECT
public:
    explicit KeltoAnimationDriver(QObject* parent = nullptr);
    ~KeltoAnimationDriver() override;

    qint64 elapsed() const override;

protected:
    void start() override;
    void stop() override;

private:
    Clock* m_clock = nullptr;
    qint64 m_startMicros = 0;
    Timer m_ticks;
};

}  // namespace kelto
