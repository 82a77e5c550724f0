/*
 * Stacks an interface view over a layer of pages and decides which of the two gets each pointer
 * event. Qt picks the interface widget on top, so an application-wide filter looks at the event
 * first, asks hitTest() who owns the point, and sends the page a copy in its own coordinates when
 * the page wins. A press on a page sets m_pageGrab, which keeps the drag with that page until the
 * last button is up; m_pageHover remembers which page widget was last sent an Enter.
 */
#include "host/kelto_glass_container_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QtMath>

namespace kelto {

KeltoPageLayerView::KeltoPageLayerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KeltoPageLayerView"));
    setGeometry(0, 0, 1024, 768);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Window));
    setPalette(p);
    // What a page leaves unhandled stays with it: the container would hand
    // it straight back.
    setAttribute(Qt::WA_NoMousePropagation);
}

// Containment follows the platform: the minimum edges are inside, the maximum
// edges outside.
static bool containsPoint(const QRect& r, const QPoint& p) {
    // A rectangle at x 10 with width 5 holds 10 to 14; a neighbour starting at 15 takes 15, so
    // touching rectangles never share a point. An empty rectangle holds none.
    return p.x() >= r.x() && p.y() >= r.y() && p.x() < r.x() + r.width() && p.y() < r.y() + r.height();
}

// Takes a point in the parent's coordinates. With the layer at (20, 10), the point (25, 30) is
// looked up as (5, 20) among the children; where no child is, the layer itself is the answer.
QWidget* KeltoPageLayerView::hitTest(const QPoint& pointInParent) const {
    if (!m_takesPointer || !isVisible()) return nullptr;
    if (!containsPoint(geometry(), pointInParent)) return nullptr;
    const QPoint local = pointInParent - geometry().topLeft();
    QWidget* child = childAt(local);
    return child ? child : const_cast<KeltoPageLayerView*>(this);
}

void KeltoPageLayerView::mousePressEvent(QMouseEvent* event) {
    // A press on a page never moves the window.
    event->accept();
}

// The filter sees the events of the whole application, so eventFilter() has to sort out other
// windows itself.
KeltoGlassContainerView::KeltoGlassContainerView(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_pageLayer(new KeltoPageLayerView(this)) {
    setObjectName(QStringLiteral("KeltoGlassContainerView"));
    setGeometry(frame);
    // Sees pointer events before the interface widget Qt chose does.
    qApp->installEventFilter(this);
}

// Pages win inside m_inputRect except where an exclusion covers them: with input 800 by 600 at the
// origin and an exclusion of 200 by 100 at (300, 200), (10, 10) goes to the page and (350, 250) to
// the interface. The result is never null.
QWidget* KeltoGlassContainerView::hitTest(const QPoint& q) const {
    if (m_inputEnabled && containsPoint(m_inputRect, q)) {
        bool excluded = false;
        for (const QRect& r : m_exclusions) {
            if (containsPoint(r, q)) {
                excluded = true;
                break;
            }
        }
        if (!excluded) {
            // The layer accepts the pointer only for the length of this query.
            m_pageLayer->setTakesPointer(true);
            QWidget* hit = m_pageLayer->hitTest(q);
            m_pageLayer->setTakesPointer(false);
            if (hit) return hit;
        }
    }
    // Everywhere else the interface above the pages takes the pointer.
    for (auto it = children().crbegin(); it != children().crend(); ++it) {
        // Later children are stacked higher, so walking backwards finds the topmost one first.
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w == m_pageLayer || !w->isVisible() || !containsPoint(w->geometry(), q)) continue;
        QWidget* child = w->childAt(q - w->geometry().topLeft());
        return child ? child : w;
    }
    return const_cast<KeltoGlassContainerView*>(this);
}

bool KeltoGlassContainerView::isPageWidget(const QWidget* widget) const {
    return widget && (widget == m_pageLayer || m_pageLayer->isAncestorOf(widget));
}

QWidget* KeltoGlassContainerView::pageAt(const QPointF& global) const {
    // Rectangles are whole pixels: flooring keeps both edge rules exact.
    const QPointF q = mapFromGlobal(global);
    // A position of -0.4 becomes -1 and stays outside; truncating would make it 0, inside the
    // edge.
    QWidget* hit = hitTest(QPoint(qFloor(q.x()), qFloor(q.y())));
    return isPageWidget(hit) ? hit : nullptr;
}

// The copy passes through the application's filter again while it is sent; the flag makes
// eventFilter() let it through.
void KeltoGlassContainerView::deliver(QWidget* page, QEvent* event) {
    m_delivering = true;
    QCoreApplication::sendEvent(page, event);
    m_delivering = false;
}

// Qt's own Enter and Leave follow the interface widget, so pages get theirs from here, the old
// page's Leave before the new one's Enter. A null page only leaves; the positions are then unused.
void KeltoGlassContainerView::hoverPage(QWidget* page, const QPointF& global, const QPointF& scene) {
    if (page == m_pageHover) return;
    if (QWidget* previous = m_pageHover) {
        QEvent leave(QEvent::Leave);
        deliver(previous, &leave);
    }
    m_pageHover = page;
    if (page) {
        QEnterEvent enter(page->mapFromGlobal(global), scene, global);
        deliver(page, &enter);
    }
}

bool KeltoGlassContainerView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu: break;
        case QEvent::Leave:
            // The pointer left the window while over a page.
            if (watched == this && !m_delivering) hoverPage(nullptr, {}, {});
            return false;
        default: return false;
    }
    // Qt also passes mouse events through the window object; only widgets are handled, which the
    // cast below needs.
    if (m_delivering || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // Only what Qt gave the interface (or the container) in this window.
    if ((receiver != this && !isAncestorOf(receiver)) || isPageWidget(receiver)) return false;
    switch (event->type()) {
        case QEvent::Wheel: return routeWheel(static_cast<QWheelEvent*>(event));
        case QEvent::ContextMenu: return routeContextMenu(static_cast<QContextMenuEvent*>(event));
        default: return routeMouse(static_cast<QMouseEvent*>(event));
    }
}

bool KeltoGlassContainerView::routeMouse(QMouseEvent* event) {
    const QPointF global = event->globalPosition();
    // On a press this includes the new button, on a release no longer the released one. If left is
    // held on the interface and right is pressed, taking right away leaves left, and the press
    // stays with the interface.
    const Qt::MouseButtons held = event->buttons();
    QWidget* target = nullptr;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A further button during a drag goes to the same page, wherever the pointer is.
            if (m_pageGrab) {
                target = m_pageGrab;
                break;
            }
            // Another button is down: the interface took the pointer with it.
            if (held & ~event->button()) return false;
            target = pageAt(global);
            hoverPage(target, global, event->scenePosition());
            if (!target) return false;
            m_pageGrab = target;
            // Qt gave the focus to the interface widget it chose; a click on a
            // page focuses the page instead.
            for (QWidget* w = target; w && w != m_pageLayer; w = w->parentWidget()) {
                // The nearest enabled widget that takes click focus gets it, searching upwards but
                // stopping below the layer; if there is none, the focus stays put.
                if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                    w->setFocus(Qt::MouseFocusReason);
                    break;
                }
            }
            break;
        case QEvent::MouseMove:
            if (held != Qt::NoButton) {
                // A drag begun on the interface stays there even when it crosses a page.
                if (!m_pageGrab) return false;
                target = m_pageGrab;
                break;
            }
            // With no button down, a grab still set is stale, its release having gone elsewhere.
            m_pageGrab = nullptr;
            target = pageAt(global);
            // Also called with null, so moving from a page onto the interface sends the page its
            // Leave.
            hoverPage(target, global, event->scenePosition());
            if (!target) return false;
            break;
        default:  // release
            if (!m_pageGrab) return false;
            target = m_pageGrab;
            // With left and right down, releasing left keeps the grab and releasing right ends it.
            // The target was taken before, so the last release still reaches the page.
            if (held == Qt::NoButton) m_pageGrab = nullptr;
            break;
    }
    QMouseEvent copy(event->type(), target->mapFromGlobal(global), event->scenePosition(), global, event->button(),
                     held, event->modifiers(), event->pointingDevice());
    copy.setTimestamp(event->timestamp());
    deliver(target, &copy);
    // Returning true keeps the original from the interface, whatever the page did with the copy.
    event->accept();
    return true;
}

bool KeltoGlassContainerView::routeWheel(QWheelEvent* event) {
    const QPointF global = event->globalPosition();
    // During a drag the wheel stays with the grabbing page, even over the interface.
    QWidget* target = m_pageGrab ? m_pageGrab.data() : pageAt(global);
    if (!target) return false;
    QWheelEvent copy(target->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(), event->buttons(),
                     event->modifiers(), event->phase(), event->inverted(), event->source(), event->pointingDevice());
    copy.setTimestamp(event->timestamp());
    deliver(target, &copy);
    event->accept();
    return true;
}

bool KeltoGlassContainerView::routeContextMenu(QContextMenuEvent* event) {
    // A menu asked for from the keyboard belongs to the focus widget.
    if (event->reason() != QContextMenuEvent::Mouse) return false;
    QWidget* target = pageAt(event->globalPos());
    if (!target) return false;
    QContextMenuEvent copy(event->reason(), target->mapFromGlobal(event->globalPos()), event->globalPos(),
                           event->modifiers());
    deliver(target, &copy);
    event->accept();
    return true;
}

namespace {
// Keeps the interface view filling the container as it resizes.
class FillParent : public QObject {
public:
    // Owned by the child, so the filter goes away with the view it resizes.
    FillParent(QWidget* child, QWidget* parent) : QObject(child), m_child(child) { parent->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            m_child->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_child;
};
}  // namespace

KeltoGlassViewController::KeltoGlassViewController(QWidget* interfaceView, KeltoGlassContainerView* container)
    : m_interfaceView(interfaceView), m_container(container) {}

void KeltoGlassViewController::viewDidLoad() {
    m_interfaceView->setParent(m_container);
    m_interfaceView->setGeometry(m_container->rect());
    // Reacts only to later resizes, hence the explicit geometry before it.
    new FillParent(m_interfaceView, m_container);
    m_interfaceView->raise();  // above the page layer
    // Changing the parent hides a widget, so it must be shown again.
    m_interfaceView->show();
}

void KeltoGlassViewController::viewDidAppear() {
    QWidget* window = m_container->window();
    QWidget* focus = window ? window->focusWidget() : nullptr;
    // Focus already held by a widget inside the window, such as a page, is left alone.
    if (!focus || focus == window) m_interfaceView->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelto
