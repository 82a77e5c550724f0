/*
 * Paints the brand mark with an opacity taken from a repeating animation that showEvent() starts
 * and hideEvent() stops. Ticks only request a repaint; paintEvent() works out the opacity from the
 * current value.
 */
#include "app/conversation/views/execution_live_ring.h"

#include <QPainter>

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_brand_mark.h"

namespace kelto {

namespace {
constexpr motion::CubicCurve kEaseInOut{0.42, 0.0, 0.58, 1.0};
}

ExecutionLiveRing::ExecutionLiveRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(kBox, kBox);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_pulse, &KeltoAnimationController::valueChanged, this, [this] {
        // Reduced motion can be switched on during a pulse: this tick ends it, and the repaint
        // below shows full opacity.
        if (desktopappearance::reduceMotion()) m_pulse.stop();
        update();
    });
}

double ExecutionLiveRing::opacity() const {
    if (desktopappearance::reduceMotion()) return 1.0;
    const double lap = m_pulse.value();
    // Folds a lap into a rise and a fall: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 0.5 again.
    // Opacity is then 0.7, 0.4 and 0.7, and laps join at 1.0 without a jump.
    const double phase = lap < 0.5 ? lap * 2 : 2 - lap * 2;
    return 1.0 - 0.6 * kEaseInOut.transform(phase);
}

void ExecutionLiveRing::start() {
    if (desktopappearance::reduceMotion()) {
        m_pulse.stop();
        return;
    }
    if (!m_pulse.isRepeating()) m_pulse.repeat();
}

void ExecutionLiveRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void ExecutionLiveRing::hideEvent(QHideEvent* event) {
    m_pulse.stop();
    QWidget::hideEvent(event);
}

void ExecutionLiveRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity());
    const double inset = (kBox - kMark) / 2;
    KeltoBrandMark::paint(p, QRectF(inset, inset, kMark, kMark), KeltoColors::skyDeep());
}

}  // namespace kelto
