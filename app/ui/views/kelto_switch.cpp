/*
 * Paints the switch and animates it between its states. A click only asks the owner for the other
 * value; when the owner calls setValue(), retarget() records where the switch is now and where it
 * should go, and starts frame ticks. Each paint works out colour and thumb place from the time
 * elapsed, so the ticks only request repaints and note the end.
 */
#include "app/ui/views/kelto_switch.h"

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"

#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace kelto {

namespace {

using colormath::withAlpha;

// The thumb just fills the track's height inside the padding: 20 - 2 * 3 = 14. With the outer
// margins the widget is 8 + 34 + 0 = 42 wide and 8 + 20 + 8 = 36 high.
constexpr int kTrackWidth = 34, kTrackHeight = 20, kTrackPadding = 3, kThumb = 14;
constexpr int kOuterLeft = 8, kOuterTop = 8, kOuterRight = 0, kOuterBottom = 8;
constexpr double kTrackRadius = 20, kWellRadius = 6;
// Indexes into Weights, and the order of the colours in trackColor(); the two must stay in step.
enum Look { kDisabled, kOn, kOff };

}  // namespace

KeltoSwitch::KeltoSwitch(bool value, std::function<void(bool)> onChanged, std::optional<QColor> activeColor,
                         std::optional<QString> semanticLabel, QWidget* parent)
    : QAbstractButton(parent), m_activeColor(activeColor) {
    setCheckable(true);
    setChecked(value);
    setAttribute(Qt::WA_Hover);
    setFixedSize(kOuterLeft + kTrackWidth + kOuterRight, kOuterTop + kTrackHeight + kOuterBottom);
    if (semanticLabel) setAccessibleName(*semanticLabel);
    // nextCheckState() does nothing, so a click leaves isChecked() at the old value and its
    // negation is the one asked for.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onChanged) m_onChanged(!isChecked());
    });
    m_onChanged = std::move(onChanged);
    // Must come before targetWeights(), which reads isEnabled().
    applyEnabled();
    // The first look is shown as it is, without animating into it.
    m_fromWeights = m_toWeights = targetWeights();
    m_fromThumb = m_toThumb = value ? 1 : 0;
}

void KeltoSwitch::applyEnabled() {
    setEnabled(bool(m_onChanged));
    setCursor(m_onChanged ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KeltoSwitch::setOnChanged(std::function<void(bool)> onChanged) {
    m_onChanged = std::move(onChanged);
    applyEnabled();
    retarget();
}

void KeltoSwitch::setValue(bool value) {
    if (value == isChecked()) return;
    // setChecked() does not emit clicked(), so a value set by the owner is not reported back to
    // it.
    setChecked(value);
    retarget();
}

void KeltoSwitch::setActiveColor(std::optional<QColor> color) {
    m_activeColor = color;
    update();
}

KeltoSwitch::Weights KeltoSwitch::targetWeights() const {
    Weights w{};
    // Disabled wins over on and off: the track then looks the same for both, and only the thumb's
    // place tells them apart.
    w[!isEnabled() ? kDisabled : isChecked() ? kOn : kOff] = 1;
    return w;
}

double KeltoSwitch::progress() const {
    // At rest the progress is 1, which makes the blends below give exactly the target.
    if (!m_animating) return 1;
    // 70 ms after the start this is 70000 / 140000 = 0.5.
    const double q = (Clock::current().monotonicMicros() - m_startMicros) / (kAnimationMs * 1000.0);
    return qBound(0.0, q, 1.0);
}

KeltoSwitch::Weights KeltoSwitch::currentWeights() const {
    const double t = progress();
    Weights w{};
    // Halfway from off to on the weights are {0, 0.5, 0.5}.
    for (size_t i = 0; i < w.size(); ++i) w[i] = m_fromWeights[i] + (m_toWeights[i] - m_fromWeights[i]) * t;
    return w;
}

double KeltoSwitch::thumbPosition() const { return m_fromThumb + (m_toThumb - m_fromThumb) * progress(); }

void KeltoSwitch::retarget() {
    const Weights target = targetWeights();
    const double thumb = isChecked() ? 1 : 0;
    // Compared with the target, not the current state, so a repeated request does not restart a
    // running animation.
    if (target == m_toWeights && thumb == m_toThumb) return;
    // A change mid-way starts from where the switch is now.
    m_fromWeights = currentWeights();
    m_fromThumb = thumbPosition();
    // Only now may the target change, as the start values above are computed from the old one.
    // Turned back at 35 ms, the thumb goes from 0.25 to 0 over a full 140 ms.
    m_toWeights = target;
    m_toThumb = thumb;
    update();
    if (desktopappearance::reduceMotion()) {
        m_animating = false;
        m_ticks.cancel();
        return;
    }
    Clock& clock = Clock::current();
    m_startMicros = clock.monotonicMicros();
    m_animating = true;
    m_ticks = clock.frameTicks(
        [this](qint64) {
            update();
            if (progress() >= 1) {
                // The update() above paints later, when the progress is already fixed at 1, so the
                // last frame shows the exact target.
                m_animating = false;
                m_ticks.cancel();
            }
        },
        this);
}

QColor KeltoSwitch::trackColor() const {
    const QColor ink = KeltoColors::ink();
    const std::array<QColor, 3> looks{withAlpha(ink, 0.12), m_activeColor.value_or(KeltoColors::skyDeep()),
                                      withAlpha(ink, 0.22)};
    const Weights w = currentWeights();
    double a = 0, r = 0, g = 0, b = 0;
    for (size_t i = 0; i < looks.size(); ++i) {
        // Each channel is a weighted sum: at weights {0, 0.5, 0.5}, alphas of 255 and 55 give 155.
        a += w[i] * looks[i].alpha();
        r += w[i] * looks[i].red();
        g += w[i] * looks[i].green();
        b += w[i] * looks[i].blue();
    }
    return QColor(qRound(r), qRound(g), qRound(b), qRound(a));
}

QRectF KeltoSwitch::trackRect() const { return QRectF(kOuterLeft, kOuterTop, kTrackWidth, kTrackHeight); }

QRectF KeltoSwitch::thumbRect() const {
    const QRectF inner = trackRect().adjusted(kTrackPadding, kTrackPadding, -kTrackPadding, -kTrackPadding);
    // The inner rect is 28 wide, leaving the thumb 14 px of travel: x runs from 11 when off to 25
    // when on.
    const double x = inner.left() + (inner.width() - kThumb) * thumbPosition();
    return QRectF(x, inner.top() + (inner.height() - kThumb) / 2, kThumb, kThumb);
}

void KeltoSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
        KeltoBoxPainter::paint(painter, {QRectF(rect()), kWellRadius, KeltoColors::inkWellHover()});
    }
    // Capped at half the height: min(20, 10) gives 10, hence fully rounded ends.
    const double radius = std::min(kTrackRadius, kTrackHeight / 2.0);
    KeltoBoxPainter::paint(painter, {trackRect(), radius, trackColor()});
    const QRectF thumb = thumbRect();
    KeltoBoxPainter::paint(painter, {thumb, thumb.height() / 2, KeltoColors::paperSoft()});
}

}  // namespace kelto
