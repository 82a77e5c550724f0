/*
 * Turns pointer, keyboard and assistive input into a chosen level, and paints the rail that shows
 * it. Two positions are kept apart: m_stop is the chosen index, which choose() changes and
 * reports, while m_handle is the drawn position in stops and may lie between two of them. Handle
 * and lift glide on frame ticks from the shared clock, whereas setMotion() feeds in the amplitude
 * and time of the shimmer. A press records where the pointer began, moves past a small slop become
 * a drag, and the release flings the handle to a stop.
 */
#include "app/conversation/views/effort_rail.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/conversation/composer_rules.h"
#include "app/conversation/effort_rail_rules.h"
#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_drop_shadow.h"

namespace kelto {

using namespace colormath;

namespace {

constexpr double kDragSlop = 2;
constexpr qint64 kVelocityWindowMicros = 100'000;
// Squares 2.5 wide at a pitch of 3.5 leave a gap of 1 between neighbours.
constexpr double kSquare = 2.5, kSquareRadius = 0.8, kPitch = 3.5;
constexpr double kHandleWidth = 14, kHandleRadius = 4.5;

QString railLabel() { return S::isEn() ? QStringLiteral("Effort") : QStringLiteral("推理强度"); }

// One heat square, drawn once per colour and placed many times a frame.
const QPixmap& squareSprite(const QColor& colour) {
    // One sprite serves all rails and is remade only when the colour differs from the last one.
    // The returned reference therefore shows the newest colour, so use it before asking for
    // another.
    static QPixmap sprite;
    static QRgb made = 0;
    if (sprite.isNull() || made != colour.rgba()) {
        sprite = QPixmap(QSize(12, 12));
        sprite.fill(Qt::transparent);
        QPainter p(&sprite);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Scales by 4.8, so the square can be described in rail units while filling all 12 pixels.
        p.scale(12 / kSquare, 12 / kSquare);
        p.drawRoundedRect(QRectF(0, 0, kSquare, kSquare), kSquareRadius, kSquareRadius);
        made = colour.rgba();
    }
    return sprite;
}

// A stable phase for the square at (column, row).
double phaseOf(int column, int row) {
    // Unsigned arithmetic wraps on overflow, which the mixing relies on. The same column and row
    // give the same phase on every frame; a random value here would make the squares flicker.
    quint32 h = quint32(column) * 0x9E3779B1u ^ quint32(row) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The low 16 bits map onto a full turn: 0 gives 0, 0x8000 about pi and 0xFFFF two pi.
    return (h & 0xFFFF) / 65535.0 * 2 * M_PI;
}

// The rail as a slider to assistive technology: its level's name as the
// value, one stop per step.
class EffortRailAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit EffortRailAccessible(EffortRail* rail) : QAccessibleWidget(rail, QAccessible::Slider) {}
    EffortRail* rail() const { return static_cast<EffortRail*>(widget()); }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The base class doesn't know of the value interface, so without this line assistive tools
        // couldn't read or set the level.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return railLabel();
        if (t == QAccessible::Value) return nameAt(rail()->stop());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return rail()->stop(); }
    // goTo() clamps, so a value out of range lands on an end stop.
    void setCurrentValue(const QVariant& value) override { rail()->goTo(value.toInt()); }
    QVariant maximumValue() const override { return int(rail()->levels().size()) - 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    QString nameAt(int stop) const {
        const auto& levels = rail()->levels();
        // The upper bound also covers an empty level list, where the stop is still 0.
        return stop >= 0 && stop < levels.size() ? reasoninglevels::name(levels[stop]) : QString();
    }
};

QAccessibleInterface* railAccessibleFactory(const QString& className, QObject* object) {
    // The name must match the meta-object's, namespace included. For other classes the null result
    // leaves the choice to other factories.
    if (className == QLatin1String("kelto::EffortRail") && object && object->isWidgetType())
        return new EffortRailAccessible(static_cast<EffortRail*>(object));
    return nullptr;
}

}  // namespace

EffortRail::EffortRail(AppReasoningLevel level, QList<AppReasoningLevel> levels, OnSelect onSelect, QWidget* parent)
    : QWidget(parent), m_levels(std::move(levels)), m_onSelect(std::move(onSelect)) {
    // The initialiser runs once, when the first rail is built.
    static const bool installed = [] {
        QAccessible::installFactory(railAccessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("composer-effort-rail"));
    setAccessibleName(railLabel());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A level that isn't offered gives -1 and is raised to 0: the rail starts on the first stop
    // without reporting a selection.
    m_stop = std::max(0, int(m_levels.indexOf(level)));
    m_handle = m_stop;
}

QSize EffortRail::sizeHint() const { return {192, int(effortrail::kHeight) + 2 * kRingRoom}; }

void EffortRail::setMotion(double amplitude, double time) {
    if (amplitude == m_amplitude && time == m_time) return;
    m_amplitude = amplitude;
    m_time = time;
    update();
}

double EffortRail::gap() const { return effortrail::stopGap(width(), int(m_levels.size())); }
double EffortRail::handleCentreX() const { return effortrail::handleCentre(m_handle, lastIndex(), width()); }
double EffortRail::stopCentreX(int stop) const { return effortrail::handleCentre(stop, lastIndex(), width()); }
double EffortRail::lift() const { return m_lift; }

void EffortRail::choose(int index) {
    // With no levels lastIndex() is -1; the inner max keeps the upper bound from falling below the
    // lower, which std::clamp doesn't allow.
    index = std::clamp(index, 0, std::max(0, lastIndex()));
    if (index == m_stop || m_levels.isEmpty()) return;
    m_stop = index;
    accessibleValueChanged();
    // Runs after m_stop is set, so the callback sees the new stop. goTo() and dragTo() may still
    // use the rail afterwards, so the callback must not delete it on the spot.
    if (m_onSelect) m_onSelect(m_levels[index]);
}

void EffortRail::goTo(int index) {
    index = std::clamp(index, 0, std::max(0, lastIndex()));
    choose(index);
    // Moves the handle even when choose() found nothing new: after a drag it may rest between
    // stops and still has to settle.
    moveHandleTo(index);
}

void EffortRail::setHandleNow(double handle) {
    // A glide still running would overwrite the new position on its next tick.
    m_handleTicks.cancel();
    m_handle = handle;
    update();
}

void EffortRail::moveHandleTo(double target) {
    if (desktopappearance::reduceMotion()) return setHandleNow(target);
    Clock& clock = Clock::current();
    // Starts from where the handle is drawn now, so a new target in mid-glide causes no jump.
    m_handleFrom = m_handle;
    m_handleTo = target;
    m_handleStart = clock.monotonicMicros();
    m_handleTicks = clock.frameTicks(
        [this](qint64 now) {
            const double q = std::min(1.0, (now - m_handleStart) / (effortrail::kHandleMs * 1000.0));
            m_handle = m_handleFrom + (m_handleTo - m_handleFrom) * motion::kEaseOutCubic.transform(q);
            if (q >= 1) m_handleTicks.cancel();
            update();
        },
        this);
}

void EffortRail::updateLift() {
    const double target = effortrail::liftTarget(m_pressed || m_dragging, m_hovered || m_focused);
    if (desktopappearance::reduceMotion()) {
        m_liftTicks.cancel();
        m_lift = target;
        return update();
    }
    // Hover, focus and press events can ask for the same target again; restarting would prolong
    // the glide. m_lift is compared too, because the reduced-motion branch sets it without
    // touching m_liftTo.
    if (target == m_liftTo && (m_liftTicks.isActive() || m_lift == target)) return;
    Clock& clock = Clock::current();
    m_liftFrom = m_lift;
    m_liftTo = target;
    m_liftStart = clock.monotonicMicros();
    m_liftTicks = clock.frameTicks(
        [this](qint64 now) {
            const double q = std::min(1.0, (now - m_liftStart) / (effortrail::kLiftMs * 1000.0));
            m_lift = m_liftFrom + (m_liftTo - m_liftFrom) * motion::kEaseOutCubic.transform(q);
            if (q >= 1) m_liftTicks.cancel();
            update();
        },
        this);
}

void EffortRail::mousePressEvent(QMouseEvent* event) {
    // Any button raises the lift, but only the left one grabs the handle or picks a stop.
    m_pressed = true;
    updateLift();
    m_pressX = event->position().x();
    m_samples.clear();
    m_grabbed = false;
    if (event->button() == Qt::LeftButton) {
        const double handleX = handleCentreX();
        if (std::abs(handleX - m_pressX) <= effortrail::kGrabReach) {
            m_grabbed = true;
            // Keeps the handle from jumping under the pointer. With the handle at 50 and a press
            // at 46 within reach, the offset is 4, so dragging to 56 puts the handle at 60.
            m_grabOffset = handleX - m_pressX;
        } else {
            goTo(effortrail::nearestStop(effortrail::stopsAt(m_pressX, gap(), lastIndex()), lastIndex()));
        }
    }
    event->accept();
}

void EffortRail::dragTo(double x) {
    const double offset = m_grabbed ? m_grabOffset : 0;
    const double position = effortrail::stopsAt(x + offset, gap(), lastIndex());
    setHandleNow(position);
    // Uses choose() rather than goTo(): the level follows the nearest stop while the handle stays
    // with the pointer instead of gliding off to that stop.
    choose(effortrail::nearestStop(position, lastIndex()));
}

void EffortRail::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const double x = event->position().x();
    // Recorded before the slop test, so even a short flick has samples to measure its speed from.
    m_samples.push_back({Clock::current().monotonicMicros(), x});
    if (!m_dragging) {
        if (std::abs(x - m_pressX) < kDragSlop) return;
        m_dragging = true;
        updateLift();
        m_handleTicks.cancel();
        dragTo(m_pressX);  // the start position as an update
    }
    dragTo(x);
    event->accept();
}

void EffortRail::endDrag() {
    m_dragging = false;
    double velocity = 0;
    if (m_samples.size() >= 2) {
        const qint64 now = m_samples.back().micros;
        // Finds the oldest sample within 100 ms of the last. The last one always qualifies, so the
        // search can't come up empty. Samples at 0, 150 and 200 ms with x at 10, 40 and 60 start
        // from the second, giving 20 px in 0.05 s, or 400 px/s.
        auto first = std::find_if(m_samples.begin(), m_samples.end(),
                                  [now](const Sample& s) { return now - s.micros <= kVelocityWindowMicros; });
        const qint64 span = now - first->micros;
        // Samples sharing one timestamp leave the velocity at 0 instead of dividing by zero.
        if (span > 0) velocity = (m_samples.back().x - first->x) / (span / 1e6);
    }
    goTo(effortrail::flingTarget(m_handle, velocity, gap(), lastIndex()));
}

void EffortRail::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging) endDrag();
    m_pressed = false;
    m_grabbed = false;
    // Comes after both flags are cleared, so the lift falls to its hover, focus or resting level.
    updateLift();
    event->accept();
}

void EffortRail::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        // Steps past either end are clamped by goTo(), so Right on the last stop selects nothing
        // new.
        case Qt::Key_Up: goTo(m_stop + 1); break;
        case Qt::Key_Left:
        case Qt::Key_Down: goTo(m_stop - 1); break;
        case Qt::Key_Home: goTo(0); break;
        case Qt::Key_End: goTo(lastIndex()); break;
        default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void EffortRail::enterEvent(QEnterEvent*) {
    m_hovered = true;
    updateLift();
}

void EffortRail::leaveEvent(QEvent*) {
    m_hovered = false;
    updateLift();
}

void EffortRail::focusInEvent(QFocusEvent* event) {
    m_focused = true;
    updateLift();
    QWidget::focusInEvent(event);
}

void EffortRail::focusOutEvent(QFocusEvent* event) {
    m_focused = false;
    updateLift();
    QWidget::focusOutEvent(event);
}

void EffortRail::accessibleValueChanged() {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent change(this, m_stop);
    QAccessible::updateAccessibility(&change);
}

void EffortRail::paintEvent(QPaintEvent*) {
    const double w = width();
    if (w <= 2 * effortrail::kInset) return;
    const bool dark = isDark(KeltoColors::paper());
    const double h = effortrail::kHeight;
    const QRectF rail(0, (height() - h) / 2, w, h);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rail, 9, 9);
    // Rounds the ends of all that follows, until the focus ring lifts the clip.
    p.setClipPath(clip);

    // Track.
    p.fillRect(rail, withAlpha(KeltoColors::ink(), dark ? 0.12 : 0.07));
    const double hx = handleCentreX();
    const double heat = effortrail::heat(m_amplitude);
    const QRectF filled(rail.left(), rail.top(), std::max(0.0, hx - rail.left()), h);
    if (heat < 1) {
        // Ink and squares cross-fade: at heat 0.25 on light paper the ink fill has 0.22 × 0.75 =
        // 0.165 opacity, and at heat 1 it isn't drawn.
        const double keep = 1 - heat;
        p.fillRect(filled, withAlpha(KeltoColors::ink(), (dark ? 0.4 : 0.22) * keep));
        QLinearGradient glow(hx - 20, 0, hx, 0);
        glow.setColorAt(0, Qt::transparent);
        glow.setColorAt(1, withAlpha(KeltoColors::ink(), (dark ? 0.16 : 0.06) * keep));
        // Near the left end the glow is cut short: with the handle centre at 12 it covers 0 to 12
        // instead of starting at -8.
        p.fillRect(QRectF(std::max(rail.left(), hx - 20), rail.top(), std::min(20.0, hx - rail.left()), h), glow);
    }
    if (heat > 0) {
        Hsl hsl = toHsl(KeltoColors::skyDeep());
        // Boosts the saturation up to a ceiling: 0.4 becomes 0.72, while 0.6 would reach 1.08 and
        // is held at 0.85.
        hsl.saturation = std::min(0.85, hsl.saturation * 1.8);
        hsl.lightness = dark ? 0.7 : 0.48;
        hsl.alpha = 1;
        const QPixmap& sprite = squareSprite(fromHsl(hsl));
        std::vector<QPainter::PixmapFragment> squares;
        const int rows = int(h / kPitch);
        // Centres the rows. A height of 18 holds 5 rows taking 17.5, so the first square starts
        // 0.25 + 0.5 = 0.75 below the rail's top.
        const double top = rail.top() + (h - rows * kPitch) / 2 + (kPitch - kSquare) / 2;
        for (int c = 0; rail.left() + c * kPitch + kSquare <= filled.right() + kSquare / 2; ++c) {
            const double x = rail.left() + 2 + c * kPitch;
            // A square that begins before the handle's centre may reach up to 2.5 px past it,
            // which the handle, 7 px to each side, covers.
            if (x > filled.right()) break;
            for (int r = 0; r < rows; ++r) {
                // A wave running along the rail plus each square's own phase.
                const double wave = 0.5 + 0.5 * std::sin(2 * M_PI * (m_time * 0.9) - x / 14.0 + phaseOf(c, r));
                // Each square stays between 30% and 100% of the heat, so none vanishes at the
                // wave's low point.
                const double opacity = heat * (0.3 + 0.7 * wave);
                squares.push_back(
                    QPainter::PixmapFragment::create(QPointF(x + kSquare / 2, top + r * kPitch + kSquare / 2),
                                                     QRectF(0, 0, 12, 12), kSquare / 12, kSquare / 12, 0, opacity));
            }
        }
        // Draws all squares in one call, which works because they share a single sprite.
        if (!squares.empty()) p.drawPixmapFragments(squares.data(), int(squares.size()), sprite);
    }

    // Stop marks, lighter where the rail is filled.
    for (int i = 0; i <= lastIndex(); ++i) {
        const double x = stopCentreX(i);
        const bool onFill = x <= hx;
        p.setPen(Qt::NoPen);
        p.setBrush(onFill ? withAlpha(KeltoColors::paper(), dark ? 0.5 : 0.75)
                          : withAlpha(KeltoColors::ink(), dark ? 0.32 : 0.26));
        p.drawEllipse(QPointF(x, rail.center().y()), 1.4, 1.4);
    }

    // Handle with its soft shadow, growing with the lift.
    const QRectF handle(hx - kHandleWidth / 2, rail.top(), kHandleWidth, h);
    // Tinted again only when the lift moved (a twentieth at a time).
    const double liftNow = std::round(lift() * 20) / 20;
    // Rounding turns a lift of 0.33 into 0.35, so a glide from 0 to 1 needs at most 21 shadows
    // rather than one per frame. The initial m_shadowLift of -1 matches no real lift.
    if (m_shadow.isNull() || liftNow != m_shadowLift) {
        const double sigma = KeltoDropShadow::sigmaFor(3 + 3 * liftNow);
        const QImage mask = KeltoDropShadow::mask(handle.size().toSize(), kHandleRadius, sigma);
        m_shadow = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(QColor(0, 0, 0, int(255 * (0.16 + 0.14 * liftNow))));
        QPainter t(&m_shadow);
        // Keeps the flat black only where the mask is opaque, which gives it the mask's soft
        // shape.
        t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        t.drawImage(0, 0, mask);
        m_shadowLift = liftNow;
    }
    // The mask is larger than the handle to hold the blur; half the excess on each side centres
    // it, and the extra 1 below shifts the shadow down.
    const double margin = (m_shadow.width() - handle.width()) / 2;
    p.drawImage(QPointF(handle.left() - margin, handle.top() - margin + 1), m_shadow);
    p.setPen(QPen(withAlpha(KeltoColors::ink(), 0.18), 0.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(handle.adjusted(0.25, 0.25, -0.25, -0.25), kHandleRadius, kHandleRadius);
    if (hasFocus()) {
        // The ring reaches beyond the rail's top and bottom, where the clip would cut it off.
        p.setClipping(false);
        p.setPen(QPen(withAlpha(KeltoColors::skyDeep(), 0.85), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(handle.adjusted(-2, -2, 2, 2), kHandleRadius + 2, kHandleRadius + 2);
    }
}

}  // namespace kelto
