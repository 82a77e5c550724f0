/*
 * Turns a small anchor button into a menu that is rebuilt on each opening. A tap on the ink well
 * goes through toggleMenu() to openMenu(), which asks the builder for entries, makes a row or a
 * rule for each and opens them as a route on the window's overlay. Activating a row goes through
 * select(), which closes the menu and then tells the owner. Each opening takes one hold on the
 * browser input gate, counted in m_owedReleases, and the finish of its route or the destructor
 * gives it back.
 */
#include "app/ui/views/kelto_action_menu_base.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/menu_placement.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace kelto {
using namespace colormath;

namespace {

constexpr int kGlyphSize = 18;

// The line between groups of a menu: 1 px, 7 px in from the sides, 3 px
// above and below.
class MenuRule : public QWidget {
public:
    MenuRule() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }
    QSize sizeHint() const override { return {14, 7}; }
    QSize minimumSizeHint() const override { return {14, 7}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(7, 3, std::max(0, width() - 14), 1), withAlpha(KeltoColors::inkFaint(), 0.16));
    }
};

}  // namespace

KeltoActionMenuBase::KeltoActionMenuBase(Builder itemBuilder, QWidget* parent)
    : QWidget(parent), m_builder(std::move(itemBuilder)), m_tooltip(QStringLiteral("更多操作")) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_well = new KeltoInkWell;
    m_well->hoverColor = [this] { return m_enabled ? withAlpha(KeltoColors::ink(), 0.04) : QColor(Qt::transparent); };
    m_well->onTap = [this] { toggleMenu(); };
    m_well->setAccessibleName(m_tooltip);
    auto* layout = new QHBoxLayout(m_well);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_press = new KeltoPressScale(m_well, this);
    // Needs the ink well's layout set above, since setAnchor() casts and uses it.
    setAnchor(defaultBox(nullptr));
    KeltoTooltip::attach(this, m_tooltip);
}

KeltoActionMenuBase::~KeltoActionMenuBase() {
    // The menu's rows call back into this widget; close it first. Its route
    // finishing pays one release; any hold still owed is paid here.
    if (m_route && m_overlay) m_overlay->remove(m_route);
    while (m_owedReleases > 0) releaseOne();
}

QWidget* KeltoActionMenuBase::defaultBox(QWidget* icon) {
    auto* box = new QWidget;
    box->setFixedSize(kBoxSide, kBoxSide);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!icon) {
        // A function rather than a fixed colour, so the glyph can follow m_enabled when
        // setMenuEnabled() repaints the anchor.
        icon = new KeltoGlyphBox(IconGlyph::lucide(kMoreGlyph), kGlyphSize, kGlyphSize,
                                 [this] { return m_enabled ? KeltoColors::inkMuted() : KeltoColors::inkFaint(); });
    }
    layout->addWidget(icon, 0, Qt::AlignCenter);
    return box;
}

void KeltoActionMenuBase::setAnchor(QWidget* anchor) {
    auto* layout = static_cast<QHBoxLayout*>(m_well->layout());
    if (m_anchor) {
        layout->removeWidget(m_anchor);
        m_anchor->hide();
        // Deleted on a later turn of the event loop, so a swap made from inside the old anchor's
        // own event handler does not destroy it in use; hiding it keeps it from showing until
        // then.
        m_anchor->deleteLater();
    }
    m_anchor = anchor;
    layout->addWidget(anchor);
    updateGeometry();
    resize(sizeHint());
}

void KeltoActionMenuBase::setAnchorChild(QWidget* child) {
    m_hasChild = child != nullptr;
    // Null goes back to the default glyph; an icon set earlier is gone by then and does not
    // return.
    setAnchor(child ? child : defaultBox(nullptr));
}

void KeltoActionMenuBase::setIcon(QWidget* icon) {
    if (m_hasChild) {
        delete icon;  // a child anchor shows no icon box
        return;
    }
    setAnchor(defaultBox(icon));
}

void KeltoActionMenuBase::setTooltip(const QString& tooltip) {
    m_tooltip = tooltip;
    m_well->setAccessibleName(tooltip);
    KeltoTooltip::attach(this, tooltip);
}

void KeltoActionMenuBase::setMenuEnabled(bool enabled) {
    m_enabled = enabled;
    // Disabled: no tap, no focus, no keyboard.
    m_well->setEnabled(enabled);
    m_well->update();
    m_anchor->update();
}

// The default box is fixed at 32 × 32, so whatever its own hint says, the result is 32 × 32.
QSize KeltoActionMenuBase::sizeHint() const {
    // As a layout reads it: within the anchor's own minimum and maximum.
    return m_anchor->sizeHint().expandedTo(m_anchor->minimumSize()).boundedTo(m_anchor->maximumSize());
}

void KeltoActionMenuBase::resizeEvent(QResizeEvent*) { m_press->setGeometry(rect()); }

QList<KeltoMenuItemButton*> KeltoActionMenuBase::menuItems() const {
    QList<KeltoMenuItemButton*> rows;
    for (const auto& row : m_rows)
        if (row) rows.append(row);
    return rows;
}

// A menu still on its way out counts as closed, so a tap then opens a new one.
bool KeltoActionMenuBase::isMenuOpen() const { return m_route && !m_route->isLeaving(); }

void KeltoActionMenuBase::toggleMenu() {
    if (isMenuOpen())
        closeMenu();
    else
        openMenu();
}

void KeltoActionMenuBase::closeMenu() {
    if (m_panel) closePopover(m_panel);
}

void KeltoActionMenuBase::openMenu() {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    if (!overlay || isMenuOpen() || !m_enabled) return;

    QList<QWidget*> children;
    m_rows.clear();
    const QList<KeltoActionEntry> entries = m_builder ? m_builder() : QList<KeltoActionEntry>{};
    for (const KeltoActionEntry& entry : entries) {
        if (entry.divider) {
            children.append(new MenuRule);
            continue;
        }
        auto* item = entry.child ? new KeltoMenuItemButton(entry.child()) : new KeltoMenuItemButton(entry.text);
        item->setEnabled(entry.enabled);
        // Copied for the lambda, since the entries are gone by the time a row is activated.
        const QVariant value = entry.value;
        connect(item, &KeltoMenuItemButton::activated, this, [this, value] { select(value); });
        children.append(item);
        m_rows.append(item);
    }

    // Pages must not take the pointer while the menu floats over them.
    BrowserInputGateHold::instance().hold();
    // Two holds can be owed at once: reopening while the old route is leaving makes it 2, and each
    // route's finish pays one.
    ++m_owedReleases;
    // Sized against the window each time it is placed.
    QPointer<KeltoActionMenuBase> self(this);
    // The sizer reads the rows through menuItems(), so m_rows must be filled before this call; the
    // guarded pointer covers a placing after this widget is gone.
    KeltoOverlayRoute* route = KeltoMenuPanel::openUnder(this, overlay, children, [self](const QSizeF& screen) {
        if (self) {
            const int itemMax = int(menurules::actionItemMaxWidth(screen.width()));
            for (KeltoMenuItemButton* row : self->menuItems()) row->setMaximumWidth(itemMax);
        }
        // A window of 1000 × 700 gives 976 × 652; one only 100 high gives 80 instead of 52.
        return KeltoMenuSizing{
            keltoMenuStyle({std::max(1.0, screen.width() - 24), std::max(80.0, screen.height() - 48)}), std::nullopt};
    });
    m_panel = KeltoMenuPanel::of(route);
    connect(route, &KeltoOverlayRoute::finished, this, [this, route] {
        // An older route may finish after a new menu has opened; it must then leave the new route,
        // panel and rows alone and only release its hold.
        if (m_route == route) {
            m_route = nullptr;
            m_panel = nullptr;
            m_rows.clear();
        }
        releaseOne();
    });
    m_route = route;
    m_overlay = overlay;
}

void KeltoActionMenuBase::releaseOne() {
    if (m_owedReleases <= 0) return;
    --m_owedReleases;
    BrowserInputGateHold::instance().release();
}

void KeltoActionMenuBase::select(const QVariant& value) {
    closeMenu();
    if (m_onSelected) {
        const auto onSelected = m_onSelected;  // the owner may replace it while being told
        onSelected(value);
    }
}

}  // namespace kelto
