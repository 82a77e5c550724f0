/*
 * Paints four dots from one repeating phase, so the dots hold no state of their own. Showing the
 * widget starts the phase, hiding it stops it, and an appearance change runs the start check
 * again. A phase change just asks for a repaint, and painting works out the opacities at that
 * moment.
 */
#include "app/conversation/views/plan_dot_matrix_glyph.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"

namespace kelto {

PlanDotMatrixGlyph::PlanDotMatrixGlyph(QWidget* parent) : QWidget(parent) {
    setFixedSize(15, 15);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_phase, &KeltoAnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    // Frames run only while shown (showEvent starts them).
}

double PlanDotMatrixGlyph::opacityFor(double t, int dot) {
    // fmod keeps the sign of its first operand, so a negative phase is moved up by 1. At t = 0 dot
    // 1 has p = 0.75 and opacity 0.62, while dot 2, half a cycle away, is at its brightest, 0.96.
    double p = std::fmod(t - 0.25 * dot, 1.0);
    if (p < 0) p += 1;
    return 0.28 + 0.68 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * p));
}

void PlanDotMatrixGlyph::start() {
    // Under reduced motion the square rests at its first frame.
    if (desktopappearance::reduceMotion()) {
        m_phase.setValue(0);
        return;
    }
    // A call while running leaves the phase where it is; a hidden widget waits for showEvent.
    if (m_phase.isRepeating() || !isVisible()) return;
    m_phase.repeat();
}

void PlanDotMatrixGlyph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void PlanDotMatrixGlyph::hideEvent(QHideEvent* event) {
    m_phase.stop();
    QWidget::hideEvent(event);
}

bool PlanDotMatrixGlyph::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) start();
    return QWidget::event(event);
}

void PlanDotMatrixGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor ink = KeltoColors::ink();
    constexpr double kDot = 3.5;
    constexpr double kGap = 2.5;
    // Two dots and a gap span 9.5, which leaves 2.75 on either side.
    const double origin = (15 - (2 * kDot + kGap)) / 2;
    // Clockwise from the top left.
    const QPointF cells[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(colormath::withAlpha(ink, opacity(i) * ink.alphaF()));
        painter.drawEllipse(
            QRectF(origin + cells[i].x() * (kDot + kGap), origin + cells[i].y() * (kDot + kGap), kDot, kDot));
    }
}

}  // namespace kelto
