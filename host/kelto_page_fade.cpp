/*
 * Covers an area with a still picture and fades it out by lowering a graphics effect's opacity on
 * each clock tick, then hides and deletes itself. Start time and ticks must come from the same
 * clock, in microseconds.
 */
#include "host/kelto_page_fade.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "app/ui/motion_curves.h"

namespace kelto {

double KeltoPageFade::ease(double t) {
    static constexpr motion::CubicCurve kCurve{0.22, 1.0, 0.36, 1.0};
    // The clamp keeps out-of-range input on the curve's end points.
    return kCurve.transform(std::clamp(t, 0.0, 1.0));
}

KeltoPageFade::KeltoPageFade(QWidget* parent, const QRect& geometry, QPixmap picture, qint64 durationMs)
    : QWidget(parent),
      m_picture(std::move(picture)),
      m_durationMicros(std::max<qint64>(1, durationMs * 1000)),
      m_start(Clock::current().monotonicMicros()),
      m_effect(new QGraphicsOpacityEffect(this)) {
    setObjectName(QStringLiteral("KeltoPageFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
    setGeometry(geometry);
    raise();
    show();
    m_ticks = Clock::current().frameTicks([this](qint64 now) { tick(now); }, this);
}

double KeltoPageFade::opacity() const { return m_effect->opacity(); }

void KeltoPageFade::tick(qint64 now) {
    const double t = double(now - m_start) / double(m_durationMicros);
    if (t >= 1.0) {
        // Deletion waits for the event loop, so ticks are stopped first.
        m_ticks.cancel();
        hide();
        deleteLater();
        return;
    }
    m_effect->setOpacity(1.0 - ease(t));
}

void KeltoPageFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
}

}  // namespace kelto
