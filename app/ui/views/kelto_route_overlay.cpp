#include "app/ui/views/kelto_route_overlay.h"

#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_motion_effect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kelto {

KeltoOverlayRoute::KeltoOverlayRoute(QWidget* content, QObject* parent) : QObject(parent), m_content(content) {}

void KeltoOverlayRoute::animateTo(double to, int ms, std::function<void()> done) {
    m_ticks.cancel();
    const double from = m_value;
    if (ms <= 0 || from == to) {
        m_value = to;
        apply();
        if (done) done();
        return;
    }
    Clock& clock = Clock::current();
    const qint64 start = clock.monotonicMicros();
    m_ticks = clock.frameTicks(
        [this, from, to, ms, start, done](qint64 now) {
            const double q = qMin(1.0, (now - start) / (ms * 1000.0));
            m_value = from + (to - from) * q;
            apply();
            if (q >= 1) {
                m_ticks.cancel();
                if (done) done();
            }
        },
        this);
}

KeltoOverlayRoute::~KeltoOverlayRoute() {
    if (m_content) m_content->deleteLater();
}

void KeltoOverlayRoute::apply() {
    if (!m_content) return;
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_content);
    if (transition) transition(m_content, effect, m_value, m_leaving);
    else effect->setOpacity(m_value);
    if (auto* overlay = qobject_cast<QWidget*>(parent())) overlay->update();
}

KeltoRouteOverlay::KeltoRouteOverlay(QWidget* host) : QWidget(host) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

KeltoRouteOverlay* KeltoRouteOverlay::of(const QWidget* widget) {
    // The nearest overlay: one the widget is on, or one covering an ancestor.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* self = qobject_cast<KeltoRouteOverlay*>(const_cast<QWidget*>(w))) return self;
        if (auto* found = w->findChild<KeltoRouteOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    }
    return nullptr;
}

void KeltoOverlayPage::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void closePopover(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        auto* overlay = qobject_cast<KeltoRouteOverlay*>(w->parentWidget());
        if (!overlay) continue;
        for (KeltoOverlayRoute* route : overlay->findChildren<KeltoOverlayRoute*>(Qt::FindDirectChildrenOnly)) {
            if (route->widget() != w) continue;
            if (route->isLeaving()) return;
            if (overlay->top() == route) overlay->pop();
            else overlay->remove(route);
            return;
        }
        return;
    }
}

KeltoOverlayRoute* KeltoRouteOverlay::top() const {
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (!(*it)->isLeaving() && !(*it)->passThrough) return *it;
    }
    return nullptr;
}

void KeltoRouteOverlay::setInputGateHold(BrowserInputGateHold* hold) {
    if (m_gate && m_holding) m_gate->release();
    m_holding = false;
    m_gate = hold;
    updateCovering();
}

void KeltoRouteOverlay::push(KeltoOverlayRoute* route) {
    route->setParent(this);
    route->m_previousFocus = QApplication::focusWidget();
    m_routes.append(route);
    if (QWidget* content = route->widget()) {
        content->setParent(this);
        content->show();
        content->raise();
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
    route->m_value = 0;
    route->apply();
    route->animateTo(1.0, route->forwardMs, nullptr);
    if (route->passThrough) {
        if (route->widget()) route->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        focusRoute(route);
    }
    updateCovering();
    emit routesChanged();
}

void KeltoRouteOverlay::focusRoute(KeltoOverlayRoute* route) {
    QWidget* target = this;
    if (QWidget* content = route->widget()) {
        if (content->focusPolicy() != Qt::NoFocus) {
            target = content;
        } else {
            for (QWidget* child : content->findChildren<QWidget*>()) {
                if (child->focusPolicy() != Qt::NoFocus) {
                    target = child;
                    break;
                }
            }
        }
    }
    target->setFocus(Qt::PopupFocusReason);
}

void KeltoRouteOverlay::pop() { dismiss(top()); }

void KeltoRouteOverlay::dismiss(KeltoOverlayRoute* route) {
    if (!route || route->isLeaving() || !m_routes.contains(route)) return;
    route->m_leaving = true;
    // The value runs back from where it is to 0 over the reverse duration.
    QPointer<KeltoOverlayRoute> guard(route);
    route->animateTo(0.0, route->reverseMs, [this, guard] {
        if (guard) finish(guard);
    });
}

void KeltoRouteOverlay::remove(KeltoOverlayRoute* route) {
    if (!m_routes.contains(route)) return;
    route->m_ticks.cancel();
    finish(route);
}

void KeltoRouteOverlay::finish(KeltoOverlayRoute* route) {
    if (!m_routes.removeOne(route)) return;
    route->m_ticks.cancel();
    const bool wasFocusOwner = route->widget() && route->widget()->isAncestorOf(QApplication::focusWidget());
    QPointer<QWidget> previous = route->m_previousFocus;
    if (route->widget()) route->widget()->hide();
    emit route->finished();
    route->deleteLater();
    if (m_routes.isEmpty()) hide();
    if ((wasFocusOwner || QApplication::focusWidget() == this || !QApplication::focusWidget()) && previous)
        previous->setFocus(Qt::PopupFocusReason);
    updateCovering();
    update();
    emit routesChanged();
}

void KeltoRouteOverlay::updateCovering() {
    bool covering = false;
    for (KeltoOverlayRoute* route : m_routes) covering = covering || !route->passThrough;
    // Only tooltips on screen: pointer input goes on to the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !covering && !m_routes.isEmpty());
    if (!m_gate || covering == m_holding) return;
    m_holding = covering;
    if (covering) m_gate->hold();
    else m_gate->release();
}

bool KeltoRouteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void KeltoRouteOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses on a route's own widget never reach here; this is the barrier.
    KeltoOverlayRoute* route = top();
    if (route && route->barrierDismissible) pop();
    event->accept();
}

void KeltoRouteOverlay::keyPressEvent(QKeyEvent* event) {
    KeltoOverlayRoute* route = top();
    if (event->key() == Qt::Key_Escape && route) {
        if (route->barrierDismissible) pop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeltoRouteOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (KeltoOverlayRoute* route : m_routes) {
        if (route->barrierColor.alpha() == 0) continue;
        QColor colour = route->barrierColor;
        colour.setAlphaF(colour.alphaF() * route->value());
        painter.fillRect(rect(), colour);
    }
}

}  // namespace kelto
