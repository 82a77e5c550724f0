#include "app/ui/views/kelto_motion.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_motion_effect.h"

#include <QEvent>
#include <QPointer>
#include <QResizeEvent>

namespace kelto {

using namespace motion;

KeltoOverlayRoute* KeltoMotion::popoverRoute(QWidget* content, QPointF origin, const QString& barrierLabel,
                                             QWidget* popup) {
    auto* route = new KeltoOverlayRoute(content);
    route->forwardMs = kPopoverForwardMs;
    route->reverseMs = kPopoverReverseMs;
    route->barrierLabel = barrierLabel;
    QPointer<QWidget> target(popup);
    route->transition = [origin, target, hasPopup = popup != nullptr](QWidget* widget, KeltoMotionEffect*, double value,
                                                                      bool leaving) {
        if (!hasPopup) return applyPopoverLook(widget, value, leaving, origin);
        if (target) applyPopoverLook(target, value, leaving, origin - QPointF(target->pos()));
    };
    return route;
}

void KeltoMotion::applyPopoverLook(QWidget* widget, double value, bool reversing, QPointF origin) {
    const PopoverLook look = popoverTransitionLook(reversing, value, desktopappearance::reduceMotion());
    KeltoMotionEffect* effect = KeltoMotionEffect::on(widget);
    effect->setOrigin(origin);
    effect->setScale(look.scale);
    effect->setOpacity(look.opacity);
}

void KeltoMotion::applySidebarSwitch(QWidget* widget, double value, bool incoming) {
    const double dx = desktopappearance::reduceMotion() ? 0.0 : sidebarSwitchOffset(value, incoming);
    if (auto* holder = qobject_cast<KeltoPaintOffset*>(widget)) holder->setOffset({dx, 0});
    else KeltoMotionEffect::on(widget)->setOffset({dx, 0});
}

// --- popover entrance ---

KeltoPopoverEntrance::KeltoPopoverEntrance(QWidget* child, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_child(child), m_alignment(alignment) {
    child->setParent(this);
    resize(child->sizeHint());
    child->resize(child->sizeHint());
    apply();
}

void KeltoPopoverEntrance::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    if (desktopappearance::reduceMotion()) {
        m_value = 1;
        apply();
        return;
    }
    Clock& clock = Clock::current();
    m_startMicros = clock.monotonicMicros();
    m_ticks = clock.frameTicks(
        [this](qint64 now) {
            m_value = qMin(1.0, (now - m_startMicros) / (kPopoverForwardMs * 1000.0));
            apply();
            if (m_value >= 1) m_ticks.cancel();
        },
        this);
}

void KeltoPopoverEntrance::apply() {
    const bool reduce = desktopappearance::reduceMotion();
    const PopoverLook look = reduce ? PopoverLook{1, 1} : popoverLook(false, m_value);
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_child);
    const QSizeF size = m_child->size();
    const double ax = (m_alignment & Qt::AlignLeft) ? 0 : (m_alignment & Qt::AlignRight) ? 1 : 0.5;
    const double ay = (m_alignment & Qt::AlignTop) ? 0 : (m_alignment & Qt::AlignBottom) ? 1 : 0.5;
    effect->setOrigin({ax * size.width(), ay * size.height()});
    effect->setScale(look.scale);
    effect->setOpacity(look.opacity);
}

// --- press scale ---

KeltoPressScale::KeltoPressScale(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    child->setParent(this);
    child->installEventFilter(this);
    installEventFilter(this);
    resize(child->sizeHint());
    child->resize(size());
}

bool KeltoPressScale::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Resize) m_child->resize(size());
    // Observes presses without consuming them.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (watched == m_child) press();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (watched == m_child) letGo();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void KeltoPressScale::setScaleValue(double x) {
    m_x = x;
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_child);
    effect->setOrigin({m_child->width() / 2.0, m_child->height() / 2.0});
    effect->setScale(x);
}

void KeltoPressScale::press() {
    if (desktopappearance::reduceMotion()) return;
    const double depth = pressDepth(QSizeF(size()));
    Clock& clock = Clock::current();
    // A shrink already in flight counts as cancelled: its waiting release
    // finds another press pending and drops itself.
    m_springing = false;
    m_pendingPress = ++m_pressSerial;
    m_shrinkFrom = m_x;
    m_shrinkTo = 1 - depth;
    m_shrinkStart = clock.monotonicMicros();
    m_v = 0;
    if (m_releaseWaitsFor != 0 && m_releaseWaitsFor != m_pendingPress) m_releaseWaitsFor = 0;
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
}

void KeltoPressScale::letGo() {
    if (desktopappearance::reduceMotion()) return;
    if (m_pendingPress != 0) {
        m_releaseWaitsFor = m_pendingPress;
        return;
    }
    springBack();
}

void KeltoPressScale::springBack() {
    if (m_pendingPress != 0) return;
    Clock& clock = Clock::current();
    m_springing = true;
    m_springX0 = m_x;
    m_springV0 = m_v;
    m_springStart = clock.monotonicMicros();
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
}

void KeltoPressScale::onTick(qint64 now) {
    if (m_pendingPress != 0) {
        const double q = qMin(1.0, (now - m_shrinkStart) / (kPressShrinkMs * 1000.0));
        setScaleValue(m_shrinkFrom + (m_shrinkTo - m_shrinkFrom) * kEaseOut.transform(q));
        if (q < 1) return;
        const quint64 done = m_pendingPress;
        m_pendingPress = 0;
        m_ticks.cancel();
        if (m_releaseWaitsFor == done) {
            m_releaseWaitsFor = 0;
            springBack();
        }
        return;
    }
    if (!m_springing) return;
    const ReleaseSpring spring(m_springX0, m_springV0);
    const SpringState state = spring.at((now - m_springStart) / 1e6);
    m_v = state.v;
    if (ReleaseSpring::isDone(state)) {
        m_springing = false;
        m_v = 0;
        m_ticks.cancel();
        setScaleValue(1.0);
        return;
    }
    setScaleValue(state.x);
}

// --- paint offset ---

KeltoPaintOffset::KeltoPaintOffset(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    child->setParent(this);
}

void KeltoPaintOffset::setOffset(QPointF offset) {
    m_offset = offset;
    m_child->move(offset.toPoint());
}

QSize KeltoPaintOffset::sizeHint() const { return m_child->sizeHint(); }
QSize KeltoPaintOffset::minimumSizeHint() const { return m_child->minimumSizeHint(); }

void KeltoPaintOffset::resizeEvent(QResizeEvent* event) {
    m_child->setGeometry(QRect(m_offset.toPoint(), event->size()));
}

}  // namespace kelto
