/*
 * Builds a scrolling column of rows from a list of choices and turns taps, hovers and shortcut
 * keys into either a submenu or one reported choice. Taps and hovers come back by row index, so
 * m_rows and m_choices must stay parallel. A choice is reported early at once and then finally
 * after a blink, or both at once under reduced motion. A submenu is another instance of the same
 * class, placed in this menu's parent and given the same callbacks, and m_openRow names the row it
 * belongs to.
 */
#include "app/ui/views/kelto_floating_menu.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/menu_placement.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/motion_curves.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelto {

KeltoFloatingMenu::KeltoFloatingMenu(double maxWidth, double minWidth, const QString& selectedValue,
                                     QList<MenuChoice> choices, Callback onSelected, Callback onChosenEarly,
                                     QWidget* parent)
    : QWidget(parent),
      m_maxWidth(maxWidth),
      m_minWidth(minWidth),
      m_selected(selectedValue),
      m_choices(std::move(choices)),
      m_onSelected(std::move(onSelected)),
      m_onChosenEarly(std::move(onChosenEarly)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QWidget;
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The column never shrinks below its rows' minimum, so a menu that is too short scrolls
    // instead of squashing them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    buildRows();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from the menu to its rows
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(m_column);
    m_surface = new KeltoMenuSurface(scroll, 6, this);
    // The menu has no layout of its own: resizeEvent fits the surface to it. The rows must exist
    // by now, as the hint is measured from them.
    resize(sizeHint());
}

// Deletes the old widgets and makes new ones, so row pointers taken earlier are dead afterwards;
// the blink holds its row in a QPointer for that reason.
void KeltoFloatingMenu::buildRows() {
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    bool anyChecked = false;
    // Each row is told whether some row in the list is checked, so this needs a full pass before
    // the first row is made.
    for (const MenuChoice& c : m_choices) anyChecked = anyChecked || menurules::isChecked(c, m_selected);
    for (int i = 0; i < m_choices.size(); ++i) {
        const MenuChoice& c = m_choices[i];
        if (c.dividerBefore) layout->addWidget(new KeltoMenuDivider);
        if (c.section) layout->addWidget(new KeltoMenuSectionLabel(*c.section));
        auto* row = new KeltoMenuItem(c, menurules::isChecked(c, m_selected), anyChecked);
        connect(row, &KeltoMenuItem::tapped, this, [this, i] { tapRow(i); });
        connect(row, &KeltoMenuItem::hovered, this, [this, i] { hoverRow(i); });
        layout->addWidget(row);
        m_rows.append(row);
    }
}

void KeltoFloatingMenu::setChoices(QList<MenuChoice> choices) {
    // An equal list leaves the row widgets alone, with their hover state and a running blink.
    if (choices == m_choices) return;
    // Rows are rebuilt; a list of another length also closes the submenu,
    // whose row may be gone.
    if (choices.size() != m_choices.size()) closeSubmenu();
    m_choices = std::move(choices);
    buildRows();
    // m_openRow survives only when the length is unchanged, so the index is in range; the new row
    // widget has to be marked active again.
    if (m_openRow) m_rows[*m_openRow]->setActive(true);
    updateGeometry();
}

ShadowSpec KeltoFloatingMenu::surfaceShadow() {
    const bool dark = colormath::isDark(KeltoColors::paper());
    return {colormath::withAlpha(Qt::black, dark ? 0.42 : 0.1), {0, 10}, 28, 14};
}

// The three callbacks use this menu, so none may fire once it is going away.
KeltoFloatingMenu::~KeltoFloatingMenu() {
    m_submenuEntrance.cancel();
    m_blink.cancel();
    m_hoverTimer.cancel();
}

QSize KeltoFloatingMenu::sizeHint() const {
    const QSize inner = m_column->sizeHint();
    const int pad = int(2 * menurules::kFloatingMenuPadding);
    const int w = int(menurules::floatingMenuWidth(inner.width(), m_minWidth, m_maxWidth));
    // Rows narrower than their natural width wrap, so the height follows the width.
    const int h = m_column->hasHeightForWidth() ? m_column->heightForWidth(w - pad) : inner.height();
    // The padding is taken off before the height is asked for and added back here, because rows
    // wrap in the inner width and not in the full one.
    return {w, h + pad};
}

void KeltoFloatingMenu::resizeEvent(QResizeEvent*) {
    m_surface->setGeometry(rect());
    placeSubmenu();
}

void KeltoFloatingMenu::moveEvent(QMoveEvent*) { placeSubmenu(); }

void KeltoFloatingMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shadow is a sibling, so it needs a parent and cannot be made in a menu without one.
    // Later shows reuse it.
    if (!m_shadow && parentWidget()) m_shadow = KeltoDropShadow::under(this, &KeltoFloatingMenu::surfaceShadow);
    setFocus(Qt::PopupFocusReason);
}

void KeltoFloatingMenu::keyPressEvent(QKeyEvent* event) {
    if (const auto row = menurules::shortcutRow(m_choices, event->text())) {
        event->accept();
        choose(m_choices[*row]);
        return;
    }
    event->ignore();  // Escape and the rest go on to the overlay
}

void KeltoFloatingMenu::choose(const MenuChoice& choice) {
    // One menu reports one choice. m_chosen is set before any callback runs, so a second tap or a
    // nested call during the blink stops here.
    if (m_chosen) return;
    const QString value = choice.value;
    if (desktopappearance::reduceMotion()) {
        m_chosen = value;
        if (m_onChosenEarly) m_onChosenEarly(value);
        if (m_onSelected) m_onSelected(value);
        return;
    }
    m_chosen = value;
    if (m_onChosenEarly) m_onChosenEarly(value);
    // Rows are matched by equality and the last equal one wins. With no match the index stays -1:
    // nothing flashes, but the value is still reported when the blink ends.
    int index = -1;
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices[i] == choice) index = i;
    Clock& clock = Clock::current();
    const qint64 start = clock.monotonicMicros();
    QPointer<KeltoMenuItem> row = index >= 0 ? m_rows[index] : nullptr;
    m_blink = clock.frameTicks(
        [this, start, row, value](qint64 now) {
            // Time is in microseconds, so 45 ms into the 90 ms blink is 45000 / 90000 = 0.5; the
            // cap makes a late frame end at exactly 1.
            const double t = std::min(1.0, (now - start) / (kBlinkMs * 1000.0));
            if (row) row->setFlashLit(menurules::blinkLit(t));
            if (t >= 1) {
                m_blink.cancel();
                // The callback may delete this menu, so self is tested before anything else is
                // touched. A menu hidden during the blink reports nothing here.
                QPointer<KeltoFloatingMenu> self(this);
                if (isVisible() && m_onSelected) m_onSelected(value);
                if (self && row) row->setFlashLit(true);
            }
        },
        this);
    // Lights the row now rather than waiting for the first frame tick.
    if (row) row->setFlashLit(true);
}

// A row with children toggles its submenu and is never itself chosen by a tap; only an enabled row
// without children reaches choose.
void KeltoFloatingMenu::tapRow(int row) {
    const MenuChoice& c = m_choices[row];
    if (!c.enabled) return;
    if (c.children && !c.children->isEmpty()) {
        if (m_openRow == row)
            closeSubmenu();
        else
            openSubmenu(row);
        return;
    }
    choose(c);
}

void KeltoFloatingMenu::hoverRow(int row) {
    const MenuChoice& c = m_choices[row];
    // A disabled row opens nothing, so nothing under it can be chosen.
    const bool opens = c.enabled && c.children && !c.children->isEmpty();
    // At most one hover action is pending. Moving back onto the open row only cancels, which keeps
    // its submenu open.
    m_hoverTimer.cancel();
    if (opens && m_openRow != row) {
        m_hoverTimer = Clock::current().singleShot(
            120, [this, row] { openSubmenu(row); }, this);
    } else if (m_openRow && m_openRow != row) {
        m_hoverTimer = Clock::current().singleShot(
            180, [this] { closeSubmenu(); }, this);
    }
}

// A child is clipped to its parent, so the submenu goes into this menu's parent, where it can lie
// beside the menu. Without a parent the menu has to host it itself.
QWidget* KeltoFloatingMenu::host() const {
    return parentWidget() ? parentWidget() : const_cast<KeltoFloatingMenu*>(this);
}

void KeltoFloatingMenu::openSubmenu(int row) {
    if (row < 0 || row >= m_choices.size()) return;
    const MenuChoice& choice = m_choices[row];
    if (!choice.enabled || !choice.children || choice.children->isEmpty()) return;
    // Must come before m_openRow is set, because closing resets it.
    closeSubmenu();
    QWidget* h = host();
    KeltoMenuItem* item = m_rows[row];
    m_openRow = row;
    item->setActive(true);
    auto* sub = new KeltoFloatingMenu(240, 150, m_selected, *choice.children, m_onSelected, m_onChosenEarly, h);
    m_submenu = sub;
    // Needs m_submenu and m_openRow both set; it also settles the size and the side that the pivot
    // below depends on.
    placeSubmenu();
    const QSize size = sub->size();
    // On the way to the submenu the pointer may cross other rows and start a timer that closes or
    // replaces it. Reaching a submenu row cancels that timer.
    for (KeltoMenuItem* subRow : sub->rows())
        connect(subRow, &KeltoMenuItem::hovered, this, [this] { m_hoverTimer.cancel(); });
    sub->show();
    sub->raise();
    // The popover entrance, pivoting on the corner nearest the row.
    const QPointF pivot(m_submenuLeft ? size.width() : 0, 0);
    if (desktopappearance::reduceMotion()) return;
    Clock& clock = Clock::current();
    const qint64 start = clock.monotonicMicros();
    QPointer<KeltoFloatingMenu> target(sub);
    // Applies the starting look at once, so the submenu is not painted in full before the first
    // tick.
    KeltoMotion::applyPopoverLook(sub, 0, false, pivot);
    m_submenuEntrance = clock.frameTicks(
        [this, target, start, pivot](qint64 now) {
            const double t = std::min(1.0, (now - start) / (motion::kPopoverForwardMs * 1000.0));
            if (target) KeltoMotion::applyPopoverLook(target, t, false, pivot);
            if (t >= 1 || !target) m_submenuEntrance.cancel();
        },
        this);
}

// Runs on opening and again whenever this menu moves or resizes, as the position is in the host's
// coordinates. The side and shift come from an estimated height, the final size from the submenu's
// own hint.
void KeltoFloatingMenu::placeSubmenu() {
    if (!m_submenu || !m_openRow || *m_openRow >= m_rows.size()) return;
    QWidget* h = host();
    KeltoMenuItem* item = m_rows[*m_openRow];
    const QRectF rowRect(item->mapTo(h, QPoint(0, 0)), item->size());
    const SubmenuPlacement place = SubmenuPlacement::forRow(
        rowRect, h->size(), menurules::submenuEstimatedHeight(*m_choices[*m_openRow].children));
    m_submenuLeft = place.openLeft;
    m_submenuShift = place.shift;
    const QSize size = m_submenu->sizeHint();
    // With a row from x 400 to 600 and a submenu 180 wide, opening right gives 604 and opening
    // left gives 400 - 4 - 180 = 216.
    const double x = place.openLeft ? rowRect.left() - 4 - size.width() : rowRect.right() + 4;
    m_submenu->setGeometry(int(x), int(rowRect.top() - 5 + place.shift), size.width(), size.height());
}

void KeltoFloatingMenu::closeSubmenu() {
    m_submenuEntrance.cancel();
    if (m_openRow && *m_openRow < m_rows.size()) m_rows[*m_openRow]->setActive(false);
    m_openRow.reset();
    if (m_submenu) {
        m_submenu->hide();
        // Deletion waits for the event loop, since closing can happen while an event is being
        // handled; hiding takes effect at once, and clearing m_submenu makes submenu() null
        // straight away.
        m_submenu->deleteLater();
    }
    m_submenu = nullptr;
}

}  // namespace kelto
