/*
 * Paints one row with an optional glyph on the left, an optional hint on the right and the label
 * in the space between. The setters store a value and ask for a repaint; paintEvent() works
 * inwards from both ends, so the label is drawn last. The constructor does not make the button
 * checkable, so the owner must do that before the checked look can appear.
 */
#include "app/workbench/views/sidebar_nav_item.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

SidebarNavItem::SidebarNavItem(std::optional<IconGlyph> glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SidebarNavItem::setGlyph(std::optional<IconGlyph> glyph) {
    m_glyph = std::move(glyph);
    update();
}

void SidebarNavItem::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    update();
}

void SidebarNavItem::setHint(const QString& hint) {
    m_hint = hint;
    update();
}

void SidebarNavItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The checked fill comes first, so hovering a selected row does not change it.
    if (isChecked())
        wbpaint::fillRounded(p, r, m_radius, KeltoColors::rowSelected());
    else if (m_hover || isDown())
        wbpaint::fillRounded(p, r, m_radius, wbpaint::alpha(KeltoColors::ink(), 0.045));
    double x = 10;
    // The label is muted only in strong mode while unchecked.
    const QColor ink = isChecked() || !m_strong ? KeltoColors::ink() : KeltoColors::inkMuted();
    if (m_glyph) {
        wbpaint::drawGlyph(p, QRectF(x, 0, 16, height()), *m_glyph, 15,
                           isChecked() ? KeltoColors::ink() : KeltoColors::inkMuted());
        x += 26;
    }
    double right = width() - 10;
    if (!m_hint.isEmpty()) {
        const QFont f = wbpaint::font(12);
        const double w = wbpaint::textWidth(m_hint, f) + 1;
        wbpaint::drawLine(p, QRectF(right - w, 0, w, height()), m_hint, f, KeltoColors::inkDim(),
                          Qt::AlignRight | Qt::AlignVCenter);
        // In a row 200 px wide with a glyph and a hint of 31 px, the label runs from 36 to 151.
        right -= w + 8;
    }
    // A long hint can leave less than no room; the width then stops at 0.
    wbpaint::drawLine(p, QRectF(x, 0, std::max(0.0, right - x), height()), text(),
                      wbpaint::font(13, m_strong && isChecked() ? 600 : 400), ink);
}

void SidebarNavItem::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarNavItem::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kelto
