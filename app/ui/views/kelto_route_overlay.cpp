/*
 * Keeps a stack of routes over a host widget, each a content widget shown, animated, given focus
 * and later taken away. A pushed route goes into m_routes and its value runs up to 1; dismissing
 * it marks it leaving, runs the value back to 0 and ends in finish, which removes it and schedules
 * its deletion. The topmost modal route that is not leaving decides where focus goes, which input
 * an application-wide event filter swallows and what Escape or a press outside does. Each change
 * to the stack must therefore be followed by the updates of modality and covering.
 */
#include "app/ui/views/kelto_route_overlay.h"

#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_motion_effect.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace kelto {

namespace {

// A route's barrier: the dimming colour at the route's value, stacked directly
// beneath the route's content, so a route above dims the routes below it. It
// takes the presses that miss the content; while the route leaves, presses
// go through it to what lies below.
class RouteBarrier : public QWidget {
public:
    RouteBarrier(KeltoRouteOverlay* overlay, KeltoOverlayRoute* route)
        : QWidget(overlay), m_overlay(overlay), m_route(route) {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(overlay->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_route || m_route->barrierColor.alpha() == 0) return;
        QColor colour = m_route->barrierColor;
        // The value scales the colour's own alpha: an alpha of 0.5 at value 0.4 paints at 0.2. The
        // clamp keeps the product within the range setAlphaF accepts.
        colour.setAlphaF(static_cast<float>(colour.alphaF() * qBound(0.0, m_route->value(), 1.0)));
        QPainter(this).fillRect(rect(), colour);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting keeps Qt from handing the press on to the overlay, whose own handler would pop
        // a second route. The route popped is the topmost modal one, whichever barrier was
        // pressed.
        event->accept();
        KeltoOverlayRoute* top = m_overlay ? m_overlay->top() : nullptr;
        if (top && top->barrierDismissible) m_overlay->pop();
    }

private:
    QPointer<KeltoRouteOverlay> m_overlay;
    QPointer<KeltoOverlayRoute> m_route;
};

// A null on either side gives false, so callers may pass widgets that are already gone.
// isAncestorOf does not look past a window's edge, so a separate top-level window is not below its
// parent here.
bool isAtOrBelow(const QWidget* ancestor, const QWidget* widget) {
    return ancestor && widget && (ancestor == widget || ancestor->isAncestorOf(widget));
}

// The widget an input object belongs to: itself, or the widget a shortcut
// or an action lives on.
const QWidget* ownerOf(const QObject* object) {
    if (object->isWidgetType()) return static_cast<const QWidget*>(object);
    if (const auto* shortcut = qobject_cast<const QShortcut*>(object))
        return qobject_cast<const QWidget*>(shortcut->parent());
    if (const auto* action = qobject_cast<const QAction*>(object))
        return qobject_cast<const QWidget*>(action->parent());
    return nullptr;
}

}  // namespace

KeltoOverlayRoute::KeltoOverlayRoute(QWidget* content, QObject* parent) : QObject(parent), m_content(content) {}

// Runs linearly from the present value over the full time, however short the way: from 0.6 to 0 in
// 200 ms, the value is 0.45 after 50 ms. A run already under way is dropped and its `done` is not
// called. With no duration, or already at the target, `done` runs before this returns.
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
        [this, from, to, ms, start, done = std::move(done)](qint64 now) {
            // Ticks are in microseconds and `ms` in milliseconds, hence the 1000. A late tick is
            // capped at 1, so the value lands exactly on the target.
            const double q = qMin(1.0, (now - start) / (ms * 1000.0));
            m_value = from + (to - from) * q;
            apply();
            if (q >= 1) {
                // Cancelled before `done` is called, since q stays at 1 and another tick would
                // call it again.
                m_ticks.cancel();
                if (done) done();
            }
        },
        this);
}

KeltoOverlayRoute::~KeltoOverlayRoute() {
    // The route disposes of its content even though push gives that widget another parent. Either
    // may be gone already, which the pointers show as null; a second deleteLater on a live one
    // does no harm.
    if (m_content) m_content->deleteLater();
    if (m_barrier) m_barrier->deleteLater();
}

void KeltoOverlayRoute::apply() {
    if (!m_content) return;
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_content);
    if (transition)
        transition(m_content, effect, m_value, m_leaving);
    else
        effect->setOpacity(m_value);
    // Only a visible barrier repaints; the content's effect repaints itself.
    if (m_barrier && barrierColor.alpha() > 0) m_barrier->update();
}

KeltoRouteOverlay::KeltoRouteOverlay(QWidget* host) : QWidget(host) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The host's resizes are watched through this filter, apart from the application filter that
    // comes and goes with the routes.
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

KeltoRouteOverlay::~KeltoRouteOverlay() {
    if (m_filtering) qApp->removeEventFilter(this);
}

KeltoRouteOverlay* KeltoRouteOverlay::of(const QWidget* widget) {
    // The nearest overlay: one the widget is on, or one covering an ancestor.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* self = qobject_cast<KeltoRouteOverlay*>(const_cast<QWidget*>(w))) return self;
        if (auto* found = w->findChild<KeltoRouteOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    }
    return nullptr;
}

// An ignored press goes on to the parent. For a modal page that is the overlay, whose
// mousePressEvent then pops the route if it may be dismissed.
void KeltoOverlayPage::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void KeltoOverlayPage::setPlacement(Placement placement) {
    m_placement = std::move(placement);
    // Runs at once for the size the page has now, then again on each resize. An empty placement
    // just leaves things where they are.
    if (m_placement) m_placement(size());
}

void KeltoOverlayPage::resizeEvent(QResizeEvent*) {
    if (m_placement) m_placement(size());
}

void closePopover(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        auto* overlay = qobject_cast<KeltoRouteOverlay*>(parent);
        // A non-modal route's content sits beside the overlay.
        auto* beside =
            parent && !overlay ? parent->findChild<KeltoRouteOverlay*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        // Walks up until a widget is itself the content of a route, held either by its parent
        // overlay or by an overlay that shares its parent.
        KeltoRouteOverlay* holder = overlay ? overlay : beside;
        KeltoOverlayRoute* route = holder ? holder->routeOf(w) : nullptr;
        if (!route) {
            // A direct child of the overlay that is no route's content, such as a barrier, ends
            // the search; anywhere else it goes on upwards.
            if (overlay) return;
            continue;
        }
        // Left alone, because remove would cut the running leave short.
        if (route->isLeaving()) return;
        // Only the topmost modal route leaves with its animation here; one that is covered,
        // non-modal or pass-through is taken out at once.
        if (holder->top() == route)
            holder->pop();
        else
            holder->remove(route);
        return;
    }
}

KeltoOverlayRoute* KeltoRouteOverlay::routeOf(const QWidget* content) const {
    for (KeltoOverlayRoute* route : m_routes) {
        // The null check matters: a route whose content was destroyed has a null widget and would
        // otherwise match a null argument.
        if (content && route->widget() == content) return route;
    }
    return nullptr;
}

KeltoOverlayRoute* KeltoRouteOverlay::top() const {
    // Searches from the newest down. With a dialog, a tooltip above it and a second dialog that is
    // leaving, the result is the first dialog.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (!(*it)->isLeaving() && !(*it)->passThrough && !(*it)->nonModal) return *it;
    }
    return nullptr;
}

void KeltoRouteOverlay::setInputGateHold(BrowserInputGateHold* hold) {
    // The old gate is released before it is replaced, so no hold is left on it. With m_holding
    // cleared, updateCovering takes a fresh hold on the new gate if a route covers the host.
    if (m_gate && m_holding) m_gate->release();
    m_holding = false;
    m_gate = hold;
    updateCovering();
}

void KeltoRouteOverlay::push(KeltoOverlayRoute* route) {
    route->setParent(this);
    // Read before anything below moves the focus. The route must also be in m_routes before
    // focusRoute runs, or top() would name an older route and the filter could send the focus back
    // there.
    route->m_previousFocus = QApplication::focusWidget();
    m_routes.append(route);
    if (route->nonModal) {
        if (QWidget* content = route->widget()) {
            content->setParent(parentWidget());
            content->setAttribute(Qt::WA_ShowWithoutActivating);
            content->show();
            content->raise();
        }
    } else if (!route->passThrough) {
        // Raised before the content is, so the content ends up directly above its barrier and both
        // lie above the earlier routes.
        auto* barrier = new RouteBarrier(this, route);
        barrier->show();
        barrier->raise();
        route->m_barrier = barrier;
    }
    if (QWidget* content = route->widget(); content && !route->nonModal) {
        // setParent hides a widget, so it has to be shown again.
        content->setParent(this);
        if (qobject_cast<KeltoOverlayPage*>(content)) content->setGeometry(rect());
        content->show();
        content->raise();
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // The look at 0 is applied before control returns to the event loop, so the content is not
    // painted fully shown before its first tick.
    route->m_value = 0;
    route->apply();
    route->animateTo(1.0, route->forwardMs, nullptr);
    if (route->passThrough) {
        if (route->widget()) route->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (!route->nonModal) {
        focusRoute(route);
    }
    updateCovering();
    updateModality();
    emit routesChanged();
}

void KeltoRouteOverlay::focusRoute(KeltoOverlayRoute* route) {
    // The overlay is the fallback when the content has nothing to focus, so that Escape still
    // reaches keyPressEvent.
    QWidget* target = this;
    if (QWidget* content = route->widget()) {
        if (content->focusPolicy() != Qt::NoFocus) {
            target = content;
        } else {
            for (QWidget* child : content->findChildren<QWidget*>()) {
                // isVisibleTo asks whether the child would show once the content does, so it works
                // before the content is on screen.
                if (child->focusPolicy() != Qt::NoFocus && child->isEnabled() && child->isVisibleTo(content)) {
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
    // Set first, because top() skips leaving routes: the modality and focus steps below must
    // already see the route beneath.
    route->m_leaving = true;
    // A leaving route's barrier lets presses through to the routes below.
    if (route->m_barrier) route->m_barrier->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (route->nonModal && route->widget()) route->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateModality();
    handBackFocus(route);
    // The value runs back from where it is to 0 over the reverse duration.
    QPointer<KeltoOverlayRoute> guard(route);
    // With a reverse time of 0, or a value still at 0, finish runs before this call returns.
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
    // A route no longer in the list has been finished already, so finished() is emitted once per
    // route.
    if (!m_routes.removeOne(route)) return;
    route->m_ticks.cancel();
    updateModality();
    handBackFocus(route);
    // Deleted on the next turn, still within this frame: Qt repaints the
    // area of a widget it destroys, and a later round would cost a paint
    // of its own.
    for (QWidget* gone : {route->widget(), route->m_barrier.data()}) {
        if (!gone) continue;
        gone->hide();
        gone->deleteLater();
    }
    emit route->finished();
    route->deleteLater();
    if (m_routes.isEmpty()) hide();
    updateCovering();
    emit routesChanged();
}

void KeltoRouteOverlay::handBackFocus(KeltoOverlayRoute* route) {
    QWidget* focus = QApplication::focusWidget();
    const bool inRoute = isAtOrBelow(route->widget(), focus);
    // Focus that has moved on to some other widget is left there.
    if (!(inRoute || focus == this || !focus)) return;
    QWidget* previous = route->m_previousFocus;
    // The earlier widget may lie beneath another modal route by now; then that route takes the
    // focus instead, if it was in the one going away.
    if (previous && !isBeneathBarrier(previous))
        previous->setFocus(Qt::PopupFocusReason);
    else if (KeltoOverlayRoute* next = top(); next && inRoute)
        focusRoute(next);
}

void KeltoRouteOverlay::updateCovering() {
    bool covering = false;
    // Unlike top(), this counts leaving routes, so the gate stays held until the last modal route
    // is finished, not just dismissed.
    for (KeltoOverlayRoute* route : m_routes) covering = covering || !(route->passThrough || route->nonModal);
    // Only tooltips on screen: pointer input goes on to the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !covering && !m_routes.isEmpty());
    // Acts only on a change, which keeps each hold matched by one release.
    if (!m_gate || covering == m_holding) return;
    m_holding = covering;
    if (covering)
        m_gate->hold();
    else
        m_gate->release();
}

void KeltoRouteOverlay::updateModality() {
    m_modal = top() != nullptr;
    updateFiltering();
}

// One application filter, present only while a route is modal or a
// non-modal one watches for presses outside it.
void KeltoRouteOverlay::updateFiltering() {
    bool watching = m_modal;
    for (KeltoOverlayRoute* route : m_routes) watching = watching || (route->nonModal && !route->isLeaving());
    if (watching == m_filtering) return;
    m_filtering = watching;
    if (watching)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void KeltoRouteOverlay::notePress(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin) return;
    const QWidget* pressed = ownerOf(watched);
    // Qt also sends presses to objects that are not widgets, such as the window object, before the
    // widget gets them; those say nothing about where the press went.
    if (!pressed) return;
    // A press Qt hands on to the parents passes here again; only the first
    // receiver tells where it went, and the route is leaving after it.
    for (KeltoOverlayRoute* route : QList<KeltoOverlayRoute*>(m_routes)) {
        if (!route->nonModal || route->isLeaving() || !route->onOutsidePress) continue;
        bool inside = isAtOrBelow(route->widget(), pressed);
        // Members of the tap group count as inside; one that was destroyed is null and matches
        // nothing.
        for (const QPointer<QWidget>& member : route->tapGroup) inside = inside || isAtOrBelow(member, pressed);
        if (!inside) route->onOutsidePress();
    }
}

bool KeltoRouteOverlay::isBeneathBarrier(const QWidget* widget) const {
    const KeltoOverlayRoute* route = top();
    // The host itself counts: its shortcuts act on what lies beneath.
    if (!route || !widget || widget == this || !isAtOrBelow(parentWidget(), widget)) return false;
    // The contents of lower routes count as beneath too. The top route's barrier does not, or it
    // would never receive the presses that dismiss the route.
    return !isAtOrBelow(route->widget(), widget) && !isAtOrBelow(route->m_barrier, widget);
}

bool KeltoRouteOverlay::holdsBack(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::FocusIn: break;
        default: return false;
    }
    const QWidget* owner = ownerOf(watched);
    if (!isBeneathBarrier(owner)) return false;
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress) {
        // Focus that lands beneath (set by code) goes back to the route, on
        // the next turn: moving it inside its own focus event confuses Qt.
        QPointer<KeltoRouteOverlay> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->top() && self->isBeneathBarrier(QApplication::focusWidget()))
                    self->focusRoute(self->top());
            },
            Qt::QueuedConnection);
        // FocusIn is let through so the widget's own focus state stays right until the queued call
        // moves the focus; a key press is swallowed.
        return event->type() != QEvent::FocusIn;
    }
    return true;
}

bool KeltoRouteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Comes before holdsBack, so a press that is about to be swallowed still counts as outside a
    // non-modal route.
    if (m_filtering) notePress(watched, event);
    if (m_modal && holdsBack(watched, event)) {
        // Filtering alone is not enough: Qt would offer an unaccepted key, press or wheel event to
        // the parent widget next.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool KeltoRouteOverlay::focusNextPrevChild(bool next) {
    KeltoOverlayRoute* route = top();
    QWidget* content = route ? route->widget() : nullptr;
    if (!content) return QWidget::focusNextPrevChild(next);
    // The route's own controls in focus-chain order; Tab wraps around them.
    QList<QWidget*> chain;
    auto takesTab = [content](QWidget* w) {
        return isAtOrBelow(content, w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    };
    if (takesTab(content)) chain.append(content);
    for (QWidget* w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (takesTab(w)) chain.append(w);
    }
    // Returning true with nothing to focus keeps Tab from leaving the route.
    if (chain.isEmpty()) return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // With three controls, Tab from index 2 gives 3 % 3 = 0 and Backtab from 0 gives 2 % 3 = 2. If
    // the focus is on none of them, Tab starts at the first and Backtab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void KeltoRouteOverlay::mousePressEvent(QMouseEvent* event) {
    // A press a page passed on (outside its popup) is the barrier's.
    KeltoOverlayRoute* route = top();
    if (route && route->barrierDismissible) pop();
    event->accept();
}

void KeltoRouteOverlay::keyPressEvent(QKeyEvent* event) {
    KeltoOverlayRoute* route = top();
    if (event->key() == Qt::Key_Escape && route) {
        if (route->barrierDismissible) pop();
        // Taken even when the route may not be dismissed, so Escape does not travel on to the
        // host.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeltoRouteOverlay::resizeEvent(QResizeEvent*) {
    for (KeltoOverlayRoute* route : m_routes) {
        if (route->m_barrier) route->m_barrier->setGeometry(rect());
        // Only pages fill the overlay; other content keeps the geometry it was given.
        if (qobject_cast<KeltoOverlayPage*>(route->widget())) route->widget()->setGeometry(rect());
    }
}

}  // namespace kelto
