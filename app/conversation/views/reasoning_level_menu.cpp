/*
 * Shows the current reasoning level as a pill and opens a tray above it to choose another. A
 * choice in the tray runs through pick(), and new values from the owner through update(); both
 * change m_pick and end in showShown(), which brings label, tooltip and cursor into line with it.
 * The slide direction has to be set before that call. With fewer than two levels no tray opens and
 * the pill only informs.
 */
#include "app/conversation/views/reasoning_level_menu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>

#include "app/conversation/composer_rules.h"
#include "app/conversation/effort_rail_rules.h"
#include "app/conversation/views/composer_status_pill.h"
#include "app/conversation/views/effort_tray.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/menu_placement.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {

PillLabel pillLabel(AppReasoningLevel level) { return {reasoninglevels::name(level), {12, 400, 1.0}, nullptr, true}; }

}  // namespace

ReasoningLevelMenu::ReasoningLevelMenu(AppReasoningLevel level, OnPick onPick, QList<AppReasoningLevel> levels,
                                       QVariant scope, QWidget* parent)
    : QWidget(parent), m_levels(std::move(levels)), m_scope(std::move(scope)), m_pick(level, std::move(onPick)) {
    setObjectName(QStringLiteral("composer-reasoning-menu"));
    m_content = new SlidingPillContent(reasoninglevels::name(level), pillLabel(level), Qt::AlignRight);
    m_well = new KeltoInkWell;
    m_well->setObjectName(QStringLiteral("composer-reasoning-pill"));
    m_well->setFocusPolicy(Qt::TabFocus);
    m_well->radius = 6;
    m_well->hoverColor = [] { return colormath::withAlpha(KeltoColors::inkFaint(), 0.1); };
    m_well->onTap = [this] { showEffortTray(); };
    auto* row = new QHBoxLayout(m_well);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new ComposerStatusPill(m_content, false, QMargins(6, 0, 6, 0)));
    m_face = new KeltoPressScale(m_well, this);
    showShown();
}

QString ReasoningLevelMenu::tooltip() const {
    // With a choice to make, the tooltip names the control; with a single level or none it
    // describes the level shown.
    if (m_levels.size() >= 2) return S::isEn() ? QStringLiteral("Thinking effort") : QStringLiteral("思考等级");
    return reasoninglevels::description(m_pick.shown());
}

void ReasoningLevelMenu::showShown() {
    const AppReasoningLevel level = m_pick.shown();
    m_content->setValue(reasoninglevels::name(level), pillLabel(level), m_direction);
    KeltoTooltip::attach(m_well, tooltip());
    m_well->setAccessibleName(reasoninglevels::name(level));
    m_well->setCursor(m_levels.size() >= 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
}

void ReasoningLevelMenu::pick(AppReasoningLevel level) {
    if (!m_levels.contains(level) || level == m_pick.shown()) return;
    // Must be compared with the level shown before m_pick changes: going from 1 to 3 gives 1, from
    // 3 to 1 gives -1.
    m_direction = int(level) > int(m_pick.shown()) ? 1 : -1;
    m_pick.pick(level);
    showShown();
}

// The name hides QWidget::update() within this class, so a repaint needs the qualified call.
void ReasoningLevelMenu::update(AppReasoningLevel level, OnPick onPick, QList<AppReasoningLevel> levels,
                                QVariant scope) {
    // Must be worked out before the members are replaced. The same levels in another order also
    // count as a change.
    const bool scopeChanged = scope != m_scope || levels != m_levels;
    m_scope = std::move(scope);
    m_levels = std::move(levels);
    // The new scope and levels are stored by now, so a pick from a tray that is still open until
    // the queued removal fails the check made in showEffortTray().
    if (scopeChanged) closeTrayLater();
    const AppReasoningLevel before = m_pick.shown();
    if (m_pick.update(level, std::move(onPick), scopeChanged)) m_direction = int(level) > int(before) ? 1 : -1;
    showShown();
}

void ReasoningLevelMenu::closeTrayLater() {
    if (!m_tray) return;
    QPointer<KeltoOverlayRoute> route = m_tray;
    // Queued, so the route is removed only once control is back in the event loop. The lambda
    // holds this one route, so a tray opened in between stays, and the guarded pointer is null if
    // the route has gone by then.
    QMetaObject::invokeMethod(
        this,
        [route] {
            if (!route) return;
            if (auto* overlay = qobject_cast<KeltoRouteOverlay*>(route->parent())) overlay->remove(route);
        },
        Qt::QueuedConnection);
}

void ReasoningLevelMenu::showEffortTray() {
    if (m_levels.size() < 2) return;
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    if (!overlay) return;
    const QRectF anchor(overlay->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
    const double width = efforttray::width(overlay->width());

    // A pick counts only while this menu still shows the record and the
    // levels the tray was opened for.
    QPointer<ReasoningLevelMenu> self(this);
    const QVariant scope = m_scope;
    const QList<AppReasoningLevel> levels = m_levels;
    auto* page = new KeltoOverlayPage;
    page->setGeometry(overlay->rect());
    auto* tray = new EffortTray(m_pick.shown(), m_levels, [self, scope, levels](AppReasoningLevel level) {
        if (self && self->m_scope == scope && self->m_levels == levels) self->pick(level);
    });
    auto* surface = new KeltoMenuSurface(tray, 0, page);
    KeltoDropShadow::under(surface, [] { return KeltoFloatingMenu::surfaceShadow(); });
    page->setPlacement([surface, anchor, width](const QSize& overlaySize) {
        const double left = popoverLeftFor(anchor.left(), anchor.width(), width, overlaySize.width());
        const int height = surface->sizeHint().height();
        // The surface ends 8 px above the pill: a pill top of 700 and a height of 120 place it
        // from 572 to 692.
        surface->setGeometry(QRectF(left, anchor.top() - 8 - height, width, height).toRect());
    });
    auto* route = KeltoMotion::popoverRoute(
        page, anchor.center(), S::isEn() ? QStringLiteral("Close effort") : QStringLiteral("关闭思考等级"), surface);
    m_tray = route;
    m_trayWidget = tray;
    connect(route, &KeltoOverlayRoute::finished, this, [this, route] {
        // A newer tray may have taken this route's place, and the end of the old one must not
        // clear it.
        if (m_tray == route) m_tray = nullptr;
    });
    overlay->push(route);
}

QSize ReasoningLevelMenu::sizeHint() const { return m_well->sizeHint(); }

bool ReasoningLevelMenu::event(QEvent* event) {
    // The face is placed by hand, without a layout, so a child's new size has to be passed on to
    // the parent from here.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void ReasoningLevelMenu::resizeEvent(QResizeEvent*) { m_face->setGeometry(rect()); }

}  // namespace kelto
