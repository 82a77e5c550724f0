#include "app/ui/views/kelto_menu_button.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_placement.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kelto {
using namespace colormath;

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

namespace {
// The route's page covers the overlay; a press on its empty part goes on to
// the overlay's barrier.
class MenuPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
};
}  // namespace

KeltoMenuButton::KeltoMenuButton(QWidget* face, QList<MenuChoice> choices,
                                 std::function<void(const QString&)> onSelected, QWidget* parent)
    : QWidget(parent), m_face(face), m_choices(std::move(choices)), m_onSelected(std::move(onSelected)) {
    face->setParent(this);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize KeltoMenuButton::sizeHint() const { return m_face->sizeHint(); }

void KeltoMenuButton::resizeEvent(QResizeEvent*) { m_face->setGeometry(rect()); }

void KeltoMenuButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void KeltoMenuButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void KeltoMenuButton::paintEvent(QPaintEvent*) {
    if (!m_hover) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(path, hoverColor.value_or(withAlpha(KeltoColors::inkFaint(), 0.1)));
}

void KeltoMenuButton::mousePressEvent(QMouseEvent* event) {
    m_lastPress = event->globalPosition().toPoint();
    event->accept();
}

void KeltoMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (rect().contains(event->position().toPoint())) showMenu();
}

KeltoRouteOverlay* KeltoMenuButton::overlay() const { return window()->findChild<KeltoRouteOverlay*>(); }

void KeltoMenuButton::showMenu() {
    KeltoRouteOverlay* ov = overlay();
    if (!ov) return;
    const QRectF anchor(ov->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
    AnchoredMenuLayout layout{anchor, AnchoredMenuLayout::prefersUp(anchor, ov->height())};
    const QPointF origin = m_lastPress ? QPointF(ov->mapFromGlobal(*m_lastPress)) : anchor.center();

    auto* page = new MenuPage;
    page->setGeometry(ov->rect());
    QPointer<KeltoMenuButton> self(this);
    const bool early = reportEarly;
    auto onSelected = m_onSelected;
    auto* menu = new KeltoFloatingMenu(
        std::max(width_, minWidth.value_or(0)), minWidth.value_or(160), selectedValue, m_choices,
        [self, early, onSelected, page](const QString& value) {
            closePopover(page);
            if (!early && self && self->isVisible() && onSelected) onSelected(value);
        },
        early ? onSelected : nullptr, page);
    const QSizeF max = layout.maxSize(ov->size());
    const QSize hint = menu->sizeHint();
    const QSizeF size(std::min<double>(hint.width(), max.width()), std::min<double>(hint.height(), max.height()));
    const QPointF at = layout.position(ov->size(), size);
    menu->setGeometry(QRectF(at, size).toRect());
    m_menu = menu;
    auto* route = KeltoMotion::popoverRoute(page, origin, QStringLiteral("Close menu"));
    m_route = route;
    ov->push(route);
    menu->setFocus(Qt::PopupFocusReason);
}

}  // namespace kelto
