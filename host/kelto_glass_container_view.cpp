#include "host/kelto_glass_container_view.h"

#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace kelto {

KeltoPageLayerView::KeltoPageLayerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KeltoPageLayerView"));
    setGeometry(0, 0, 1024, 768);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Window));
    setPalette(p);
}

// Containment follows the platform: the minimum edges are inside, the maximum
// edges outside.
static bool containsPoint(const QRect& r, const QPoint& p) {
    return p.x() >= r.x() && p.y() >= r.y() && p.x() < r.x() + r.width() && p.y() < r.y() + r.height();
}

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

KeltoGlassContainerView::KeltoGlassContainerView(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_pageLayer(new KeltoPageLayerView(this)) {
    setObjectName(QStringLiteral("KeltoGlassContainerView"));
    setGeometry(frame);
}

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
            m_pageLayer->setTakesPointer(true);
            QWidget* hit = m_pageLayer->hitTest(q);
            m_pageLayer->setTakesPointer(false);
            if (hit) return hit;
        }
    }
    // Everywhere else the interface above the pages takes the pointer.
    for (auto it = children().crbegin(); it != children().crend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w == m_pageLayer || !w->isVisible() || !containsPoint(w->geometry(), q)) continue;
        QWidget* child = w->childAt(q - w->geometry().topLeft());
        return child ? child : w;
    }
    return const_cast<KeltoGlassContainerView*>(this);
}

namespace {
// Keeps the interface view filling the container as it resizes.
class FillParent : public QObject {
public:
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
    new FillParent(m_interfaceView, m_container);
    m_interfaceView->raise();  // above the page layer
    m_interfaceView->show();
}

void KeltoGlassViewController::viewDidAppear() {
    QWidget* window = m_container->window();
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (!focus || focus == window) m_interfaceView->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelto
