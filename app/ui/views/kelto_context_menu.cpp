/*
 * Opens a floating menu at the pointer as a route of the window's overlay. The page spans the
 * overlay and holds the menu, while a placement callback works out the menu's rectangle from the
 * overlay's size. A choice goes through the page's guard to close the route, then on to the
 * caller.
 */
#include "app/ui/views/kelto_context_menu.h"

#include "app/ui/menu_placement.h"

#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QPointer>

#include <algorithm>

namespace kelto {

namespace {
constexpr double kMaxHeight = 160;
constexpr double kMinWidth = 160;
}  // namespace

KeltoOverlayRoute* showKeltoContextMenu(const QList<MenuChoice>& items, QWidget* context, QPoint globalPosition,
                                        std::function<void(const QString&)> onSelected) {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(context);
    if (!overlay || items.isEmpty()) return nullptr;
    const QPointF pointer = overlay->mapFromGlobal(QPointF(globalPosition));
    const double width = menurules::contextMenuWidth(overlay->width());

    auto* page = new KeltoOverlayPage;
    page->setGeometry(overlay->rect());
    QPointer<KeltoOverlayPage> guard(page);
    // The minimum is lowered to the width itself when that is under 160, so it never exceeds it.
    auto* menu = new KeltoFloatingMenu(
        width, std::min(kMinWidth, width), QString(), items,
        [guard, onSelected = std::move(onSelected)](const QString& value) {
            // The page may already be gone when the choice arrives; the value is reported all the
            // same.
            if (guard) closePopover(guard);
            if (onSelected) onSelected(value);
        },
        nullptr, page);
    page->setPlacement([menu, pointer](const QSize& overlaySize) {
        const QSizeF screen(overlaySize);
        const QSizeF max = PointerMenuLayout::maxSize(screen);
        const QSize hint = menu->sizeHint();
        // The smallest limit wins: a hint 300 high becomes 160, or 120 if the layout allows only
        // that.
        const QSizeF size(std::min<double>(hint.width(), max.width()),
                          std::min({double(hint.height()), kMaxHeight, max.height()}));
        menu->setGeometry(QRectF(PointerMenuLayout{pointer}.position(screen, size), size).toRect());
    });

    auto* route = KeltoMotion::popoverRoute(page, pointer, QStringLiteral("Context menu"), menu);
    overlay->push(route);
    menu->setFocus(Qt::PopupFocusReason);
    return route;
}

}  // namespace kelto
