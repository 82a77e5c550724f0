/*
 * Makes a menu row from a text or a ready widget, with an optional leading widget in front. Both
 * constructors end in init, which needs m_child to be set and creates the layout that setLeading
 * works on. Colours reach the child widgets through their palettes, so syncForeground has to run
 * after every change of the leading widget, the enabled state or the appearance. The background
 * needs no such step: it is derived at paint time from hover, focus and enabled state. Up and Down
 * move the focus between sibling rows.
 */
#include "app/ui/views/kelto_menu_item_button.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace kelto {
using namespace colormath;

KeltoMenuItemButton::KeltoMenuItemButton(QWidget* child, QWidget* parent) : QAbstractButton(parent), m_child(child) {
    init();
}

KeltoMenuItemButton::KeltoMenuItemButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_child(nullptr), m_text(text) {
    // The label gets a callback rather than a colour, so it can ask for the foreground that fits
    // the row's present state.
    auto* label = new KeltoElidedText(text, textFont(), kLineHeight, [this] { return foregroundColor(); });
    // Presses on the text have to reach the button. A widget handed to the other constructor keeps
    // whatever setting its creator gave it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_child = label;
    init();
}

void KeltoMenuItemButton::init() {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    if (!m_text.isEmpty()) {
        setText(m_text);
        setAccessibleName(m_text);
    }
    connect(this, &QAbstractButton::clicked, this, &KeltoMenuItemButton::activated);
    // The row may be stretched sideways, but its height stays at the hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    row->setSpacing(kLeadingGap);
    m_child->setParent(this);
    // Left-aligned at its own width: a label limited below the row's width
    // stays next to the leading widget.
    row->addWidget(m_child, 1, Qt::AlignLeft | Qt::AlignVCenter);
    syncForeground();
}

QFont KeltoMenuItemButton::textFont() {
    return KeltoFonts::text(12, 400);  // "Helvetica Neue" first
}

void KeltoMenuItemButton::setLeading(QWidget* leading) {
    // The cast relies on init having installed a QHBoxLayout as the row's layout.
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (m_leading) {
        row->removeWidget(m_leading);
        // The row disposes of the old leading widget, but only once control is back in the event
        // loop. Passing null just removes it.
        m_leading->deleteLater();
    }
    m_leading = leading;
    if (!leading) return;
    leading->setParent(this);
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->insertWidget(0, leading, 0, Qt::AlignVCenter);
    syncForeground();
}

// Focus counts however it was gained, by click as well as by key. A disabled row is never
// highlighted, even under the pointer.
bool KeltoMenuItemButton::isHighlighted() const { return isEnabled() && (m_hover || hasFocus()); }

QColor KeltoMenuItemButton::backgroundColor() const {
    if (!isHighlighted()) return Qt::transparent;
    return withAlpha(KeltoColors::ink(), isDark(KeltoColors::paper()) ? 0.08 : 0.05);
}

QColor KeltoMenuItemButton::foregroundColor() const {
    return isEnabled() ? KeltoColors::ink() : KeltoColors::inkFaint();
}

QSize KeltoMenuItemButton::sizeHint() const {
    // The base class has no hint of its own, so this is the layout's: the child, the leading
    // widget and the padding. kMinHeight can only raise it.
    const QSize inner = QAbstractButton::sizeHint();
    return {inner.width(), std::max(kMinHeight, inner.height())};
}

QSize KeltoMenuItemButton::minimumSizeHint() const {
    const QSize inner = QAbstractButton::minimumSizeHint();
    return {std::max(0, inner.width()), std::max(kMinHeight, inner.height())};
}

void KeltoMenuItemButton::syncForeground() {
    // Children that draw with the palette (icons, labels) follow the row's state.
    const QColor fg = foregroundColor();
    // m_leading is still null when init calls this, and stays so in rows without a leading widget.
    for (QWidget* w : {m_child, m_leading}) {
        if (!w) continue;
        QPalette pal = w->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, fg);
        w->setPalette(pal);
    }
}

bool KeltoMenuItemButton::event(QEvent* event) {
    // The palettes hold fixed colours taken from the previous appearance, so they are filled
    // again.
    if (event->type() == KeltoAppearanceScope::changeEventType()) syncForeground();
    return QAbstractButton::event(event);
}

void KeltoMenuItemButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        syncForeground();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void KeltoMenuItemButton::paintEvent(QPaintEvent*) {
    const QColor fill = backgroundColor();
    if (fill.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(painter, {QRectF(rect()), kRadius, fill});
}

void KeltoMenuItemButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KeltoMenuItemButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KeltoMenuItemButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            // Accepting the arrow even at the first or last row keeps it from going on to the
            // parents.
            event->accept();
            moveFocus(1);
            return;
        case Qt::Key_Up:
            event->accept();
            moveFocus(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            event->accept();
            click();
            return;
        case Qt::Key_Space:
            QAbstractButton::keyPressEvent(event);  // clicks on release
            return;
        default: event->ignore();  // Escape and the rest go on to the menu and the overlay
    }
}

void KeltoMenuItemButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Only the nearest enclosing scroll area is moved, so a row reached by keyboard comes into
    // view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
    update();
}

void KeltoMenuItemButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void KeltoMenuItemButton::moveFocus(int step) {
    if (!parentWidget()) return;
    QList<KeltoMenuItemButton*> rows = parentWidget()->findChildren<KeltoMenuItemButton*>(Qt::FindDirectChildrenOnly);
    // Disabled and hidden rows are skipped, but this row stays in the list whatever its state,
    // because the step is counted from its index.
    rows.erase(
        std::remove_if(rows.begin(), rows.end(),
                       [this](KeltoMenuItemButton* r) { return r != this && (!r->isEnabled() || r->isHidden()); }),
        rows.end());
    // findChildren follows the order of the child list, which need not be the order on screen, so
    // the rows are sorted by their top edge.
    std::stable_sort(rows.begin(), rows.end(),
                     [](KeltoMenuItemButton* a, KeltoMenuItemButton* b) { return a->y() < b->y(); });
    const qsizetype at = rows.indexOf(this);
    const qsizetype next = at + step;
    // The focus does not wrap round: with three rows, Down on the last gives next = 3, which is
    // the size, and the focus stays.
    if (at < 0 || next < 0 || next >= rows.size()) return;
    // The reason matches the direction, so the newly focused row sees the move as Tab or Backtab.
    rows[next]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

}  // namespace kelto
