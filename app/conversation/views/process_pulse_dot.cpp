/*
 * Paints three dots from one repeating phase, each a fixed share of the cycle behind the one
 * before. Showing starts the phase, hiding stops it, and an appearance change runs start again to
 * pick up the reduced-motion setting. That setting is cached in m_still, which makes painting use
 * a constant wave instead of the phase.
 */
#include "app/conversation/views/process_pulse_dot.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"

namespace kelto {

ProcessPulseDot::ProcessPulseDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 12);
    setAccessibleName(QString::fromUtf8("正在处理"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_phase, &KeltoAnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    m_still = desktopappearance::reduceMotion();
    // Frames run only while shown (showEvent starts them).
}

double ProcessPulseDot::waveFor(double t, int dot) {
    // A negative remainder is moved up into the range 0 to 1. At t = 0 dot 1 has p = 0.84 and a
    // wave of about 0.23.
    double p = std::fmod(t - 0.16 * dot, 1.0);
    if (p < 0) p += 1;
    return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * p);
}

double ProcessPulseDot::wave(int dot) const { return m_still ? kRestingWave : waveFor(m_phase.value(), dot); }

void ProcessPulseDot::start() {
    m_still = desktopappearance::reduceMotion();
    if (m_still) {
        m_phase.stop();
        // The repaint replaces the last moving frame with the resting one.
        update();
        return;
    }
    if (m_phase.isRepeating() || !isVisible()) return;
    m_phase.repeat();
}

void ProcessPulseDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void ProcessPulseDot::hideEvent(QHideEvent* event) {
    // A hidden pulse costs no frames.
    m_phase.stop();
    QWidget::hideEvent(event);
}

bool ProcessPulseDot::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) start();
    return QWidget::event(event);
}

void ProcessPulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor sky = KeltoColors::skyDeep();
    constexpr double kDot = 3.5;
    // Spread evenly: equal room before, between and after the dots.
    const double room = (18 - 3 * kDot) / 4;
    for (int i = 0; i < 3; ++i) {
        const double w = wave(i);
        painter.setBrush(colormath::withAlpha(sky, (0.32 + 0.68 * w) * sky.alphaF()));
        // With room at 1.875 the dots start at x = 1.875, 7.25 and 12.625.
        const double x = room + i * (kDot + room);
        // y grows downward, so the wave lifts the dot: from 4.25 at wave 0 to 2.75 at wave 1.
        const double y = (12 - kDot) / 2 - 1.5 * w;
        painter.drawEllipse(QRectF(x, y, kDot, kDot));
    }
}

}  // namespace kelto
