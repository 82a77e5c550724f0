/*
 * Shows the selected entry in a decorated field and lets the user pick another from a menu route
 * on the window's overlay. The setters store their state and call rebuildAnchor(), which replaces
 * the shown content and applies the enabled state. A tap goes through toggleMenu() to openMenu(),
 * whose rows call choose() with their index; that closes the menu, updates the field if no value
 * is set from outside, and tells the owner. Route, panel and rows are held as QPointers, since the
 * overlay can drop them on its own.
 */
#include "app/ui/views/kelto_select_field_base.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/menu_placement.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"
#include "app/ui/views/kelto_tooltip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr int kChevronGap = 8;
constexpr int kChevronSize = 16;
constexpr int kCheckBox = 13;
constexpr double kTextLineHeight = 1.35;

// Searches nested layouts too: a widget in a sub-layout is still a child of the widget that owns
// the outermost layout, so looking only at the top level would miss it.
bool layoutHolds(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return true;
        if (item->layout() && layoutHolds(item->layout(), widget)) return true;
    }
    return false;
}

// The theme's field decoration: unfilled, a 1 px edge by state, radius 6.
class FieldDecorator : public QWidget {
public:
    // Both states are asked for at paint time, so a change of either needs only an update() of
    // this widget.
    FieldDecorator(std::function<bool()> enabled, std::function<bool()> focused)
        : m_enabled(std::move(enabled)), m_focused(std::move(focused)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor edge = KeltoFieldDecoration::edge(m_enabled(), m_focused());
        KeltoBoxPainter::paint(p,
                               KeltoBoxPainter::inside(rect(), KeltoFieldDecoration::kRadius, Qt::transparent, edge));
    }

private:
    std::function<bool()> m_enabled;
    std::function<bool()> m_focused;
};

// Repaints the decoration when the anchor's focus changes.
class FocusRepaint : public QObject {
public:
    // Being a child of the watched widget, the filter lives as long as that widget does and needs
    // no other owner.
    FocusRepaint(QWidget* watched, QWidget* repainted) : QObject(watched), m_repainted(repainted) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) m_repainted->update();
        // False lets the focus event go on to the watched widget.
        return false;
    }

private:
    QWidget* m_repainted;
};

}  // namespace

KeltoSelectFieldBase::KeltoSelectFieldBase(QList<KeltoSelectEntry> items, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_well = new KeltoInkWell;  // no hover fill: the field's edge is enough
    m_well->onTap = [this] { toggleMenu(); };
    auto* wellLayout = new QHBoxLayout(m_well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    m_decorator = new FieldDecorator([this] { return isFieldEnabled(); }, [this] { return m_well->hasFocus(); });
    new FocusRepaint(m_well, m_decorator);
    wellLayout->addWidget(m_decorator);
    auto* row = new QHBoxLayout(m_decorator);
    const int pad = KeltoFieldDecoration::kPadding;
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(kChevronGap);
    // The chevron is added once and stays; rebuildAnchor() inserts the content before it at index
    // 0.
    row->addWidget(new KeltoGlyphBox(IconGlyph::lucide(kChevronGlyph), kChevronSize, kChevronSize, [this] {
        return isFieldEnabled() ? KeltoColors::inkDim() : KeltoColors::inkFaint();
    }));
    m_press = new KeltoPressScale(m_well, this);
    rebuildAnchor();
    // Comes after rebuildAnchor(), because the height in sizeHint() is that of the decorator with
    // its content.
    resize(sizeHint());  // outside a layout it keeps its unbounded size
}

KeltoSelectFieldBase::~KeltoSelectFieldBase() {
    // The menu's rows call back into this field; it must not outlive it.
    if (m_route && m_overlay) m_overlay->remove(m_route);
}

void KeltoSelectFieldBase::setItems(QList<KeltoSelectEntry> items) {
    m_items = std::move(items);
    rebuildAnchor();
}

void KeltoSelectFieldBase::setValueVariant(std::optional<QVariant> value) {
    m_value = std::move(value);
    rebuildAnchor();
}

void KeltoSelectFieldBase::setInitialValueVariant(std::optional<QVariant> value) {
    m_initialValue = std::move(value);
    rebuildAnchor();
}

void KeltoSelectFieldBase::setOnChangedVariant(std::function<void(const QVariant&)> onChanged) {
    m_onChanged = std::move(onChanged);
    // An open menu has nothing left to report to, so it is closed along with the field being
    // disabled.
    if (!m_onChanged) closeMenu();
    rebuildAnchor();
}

// With a value of A, an earlier choice of B and an initial value of C this gives A; once the value
// is cleared it gives B, not C.
std::optional<QVariant> KeltoSelectFieldBase::selectedVariant() const {
    if (m_value) return m_value;
    if (m_chosen) return m_chosen;
    return m_initialValue;
}

// With duplicate values the first entry wins, so only that one gets the check mark.
int KeltoSelectFieldBase::selectedIndex() const {
    const std::optional<QVariant> selected = selectedVariant();
    if (!selected) return -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == *selected) return i;
    return -1;
}

double KeltoSelectFieldBase::anchorWidth() const {
    const QWidget* parent = parentWidget();
    // Being a child of a widget with a layout is not enough: the field must be in that layout for
    // its width to count as given. At 300 px in a layout this is 300, otherwise 220.
    if (parent && parent->layout() && layoutHolds(parent->layout(), this)) return width();
    return kUnboundedWidth;
}

QSize KeltoSelectFieldBase::sizeHint() const { return {kUnboundedWidth, m_decorator->sizeHint().height()}; }

// A minimum width of 0 lets a layout make the field narrower than its hint.
QSize KeltoSelectFieldBase::minimumSizeHint() const { return {0, m_decorator->sizeHint().height()}; }

void KeltoSelectFieldBase::resizeEvent(QResizeEvent*) { m_press->setGeometry(rect()); }

void KeltoSelectFieldBase::rebuildAnchor() {
    auto* row = static_cast<QHBoxLayout*>(m_decorator->layout());
    if (m_content) {
        row->removeWidget(m_content);
        // deleteLater() acts only when control is back in the event loop; until then the old
        // content would still be visible beside the new one.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    const int index = selectedIndex();
    const QFont font = KeltoFonts::text(13, 400);
    auto textColor = [this] { return isFieldEnabled() ? KeltoColors::ink() : KeltoColors::inkFaint(); };
    // Three cases: no match shows a dash, an entry with a builder shows a newly built widget at
    // each rebuild, and any other shows its text with a tooltip. `entry` is declared in the second
    // condition and is still in scope in the last branch.
    if (index < 0) {
        m_anchorText = QStringLiteral("—");
        m_content = new KeltoElidedText(m_anchorText, font, kTextLineHeight, textColor);
    } else if (const KeltoSelectEntry& entry = m_items[index]; entry.child) {
        m_anchorText.clear();
        m_content = entry.child();
    } else {
        m_anchorText = entry.text;
        m_content = new KeltoElidedText(entry.text, font, kTextLineHeight, textColor);
        KeltoTooltip::attach(m_content, entry.text);
    }
    // Stretch 1 gives the content all the spare width, which keeps the chevron at the right edge.
    row->insertWidget(0, m_content, 1);
    m_well->setAccessibleName(m_anchorText);
    // Disabled: no tap, no focus, no keyboard.
    m_well->setEnabled(isFieldEnabled());
    m_well->setCursor(isFieldEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_decorator->update();
    updateGeometry();
}

QList<KeltoMenuItemButton*> KeltoSelectFieldBase::menuItems() const {
    QList<KeltoMenuItemButton*> rows;
    for (const auto& row : m_rows)
        if (row) rows.append(row);
    return rows;
}

// A menu playing its closing transition counts as closed, so a tap during it opens a new one.
bool KeltoSelectFieldBase::isMenuOpen() const { return m_route && !m_route->isLeaving(); }

void KeltoSelectFieldBase::toggleMenu() {
    if (isMenuOpen())
        closeMenu();
    else
        openMenu();
}

void KeltoSelectFieldBase::closeMenu() {
    if (m_panel) closePopover(m_panel);
}

void KeltoSelectFieldBase::openMenu() {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    if (!overlay || isMenuOpen() || !isFieldEnabled()) return;
    const int selected = selectedIndex();

    QList<QWidget*> children;
    // Rows of a menu that is still leaving are dropped here; menuItems() then lists the new menu's
    // rows only. The list is filled before the route is opened, so the sizing callback finds the
    // rows.
    m_rows.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        const KeltoSelectEntry& entry = m_items[i];
        auto* item = entry.child ? new KeltoMenuItemButton(entry.child()) : new KeltoMenuItemButton(entry.text);
        // Unselected rows get an empty box of the same size, so that their labels line up with the
        // checked one.
        item->setLeading(new KeltoGlyphBox(i == selected ? std::optional(IconGlyph::lucide(kCheckGlyph)) : std::nullopt,
                                           kCheckBox, kCheckBox, [] { return KeltoColors::skyDeep(); }));
        connect(item, &KeltoMenuItemButton::activated, this, [this, i] { choose(i); });
        children.append(item);
        m_rows.append(item);
    }

    // Sized against the window each time it is placed; the labels follow
    // the menu's width.
    QPointer<KeltoSelectFieldBase> self(this);
    KeltoOverlayRoute* route = KeltoMenuPanel::openUnder(this, overlay, children, [self](const QSizeF& screen) {
        // The placement callback belongs to the menu and may be called when the field is gone,
        // hence the guarded pointer and the fallback width.
        const double anchor = self ? self->anchorWidth() : kUnboundedWidth;
        const double menuWidth = menurules::selectMenuWidth(anchor, screen.width());
        const double maxHeight = menurules::selectMenuMaxHeight(screen.height());
        if (self) {
            const int labelMax = int(menurules::selectLabelMaxWidth(menuWidth));
            for (KeltoMenuItemButton* row : self->menuItems()) row->child()->setMaximumWidth(labelMax);
        }
        return KeltoMenuSizing{keltoMenuStyle({menuWidth, maxHeight}), menuWidth};
    });
    m_panel = KeltoMenuPanel::of(route);
    // A route left over from an earlier menu may finish after a new one has opened; comparing with
    // `m_route` keeps it from clearing the new menu's state.
    connect(route, &KeltoOverlayRoute::finished, this, [this, route] {
        if (m_route == route) menuClosed();
    });
    m_route = route;
    m_overlay = overlay;
}

void KeltoSelectFieldBase::menuClosed() {
    m_route = nullptr;
    m_panel = nullptr;
    m_rows.clear();
}

void KeltoSelectFieldBase::choose(int index) {
    // The index dates from when the menu was built; the list may have become shorter since.
    if (index < 0 || index >= m_items.size()) return;
    // Copied, because the owner may replace the items while it is being told.
    const QVariant value = m_items[index].value;
    closeMenu();
    // Disabled while the menu was open: no change.
    if (!isFieldEnabled()) return;
    // Without a `value` the field shows the choice itself; with one, the
    // owner decides what is shown.
    if (!m_value) {
        // Stored before the callback runs, so an owner that asks for the selection there gets the
        // new one. With a value of A set, choosing B only reports B, and the field shows A until
        // the owner sets B. Choosing the current entry again is reported as well.
        m_chosen = value;
        rebuildAnchor();
    }
    if (m_onChanged) {
        const auto onChanged = m_onChanged;  // the owner may replace it while being told
        onChanged(value);
    }
}

}  // namespace kelto
