/*
 * Drives a widget's motion effect with a self-deleting child object that turns frame times into
 * progress and ends by calling back.
 */
#include "app/workbench/views/workbench_motion.h"

#include <QObject>
#include <QWidget>

#include <algorithm>

#include "engine/clock.h"

namespace kelto::wbmotion {

namespace {

class Run : public QObject {
public:
    Run(QWidget* widget, int ms, std::function<KeltoMotionEffect::Look(double)> look, std::function<void()> done)
        : QObject(widget),
          m_effect(KeltoMotionEffect::on(widget)),
          m_ms(ms),
          m_look(std::move(look)),
          m_done(std::move(done)) {
        // Applies the starting look at once, so the widget is not painted in its resting look
        // before the first tick.
        m_effect->setLook(m_look(0));
        m_ticks = Clock::current().frameTicks([this](qint64 now) { tick(now); }, this);
    }

private:
    void tick(qint64 now) {
        // Time counts from the first tick. Ticks are in microseconds: with 200 ms, a tick 50000
        // later gives t = 0.25.
        if (m_start < 0) m_start = now;
        const double t = std::min(1.0, (now - m_start) / (m_ms * 1000.0));
        m_effect->setLook(m_look(t));
        if (t < 1) return;
        m_ticks.cancel();
        if (m_done) m_done();
        deleteLater();
    }

    KeltoMotionEffect* m_effect;
    int m_ms;
    std::function<KeltoMotionEffect::Look(double)> m_look;
    std::function<void()> m_done;
    qint64 m_start = -1;
    Timer m_ticks;
};

}  // namespace

void run(QWidget* widget, int ms, std::function<KeltoMotionEffect::Look(double)> look, std::function<void()> done) {
    new Run(widget, ms, std::move(look), std::move(done));
}

}  // namespace kelto::wbmotion
