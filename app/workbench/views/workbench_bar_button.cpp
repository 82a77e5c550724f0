/*
 * Turns a glyph, a name, an action and a selected flag into a button's look and behaviour. The
 * constructor and later updates both go through set(), and the two colour methods derive the
 * painting from the enabled, checked, pressed and hover states.
 */
#include "app/workbench/views/workbench_bar_button.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

WorkbenchBarButton::WorkbenchBarButton(const IconGlyph& glyph, const QString& tooltip, std::function<void()> action,
                                       bool selected, QWidget* parent)
    : QAbstractButton(parent) {
    setFixedSize(kSide, kSide);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A checkable button has already flipped when clicked arrives. Flipping back before the
        // action runs keeps a selection made during the action.
        setChecked(!isChecked());  // selection is the caller's, not the click's
        if (m_action) m_action();
    });
    set(glyph, tooltip, std::move(action), selected);
}

void WorkbenchBarButton::set(const IconGlyph& glyph, const QString& tooltip, std::function<void()> action,
                             bool selected) {
    m_glyph = glyph;
    m_action = std::move(action);
    setEnabled(bool(m_action));
    setChecked(selected);
    // tooltip() reads the accessible name back, so the two must stay the same text.
    setAccessibleName(tooltip);
    KeltoTooltip::attach(this, tooltip);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QColor WorkbenchBarButton::glyphColor() const {
    if (!isEnabled()) return wbpaint::alpha(KeltoColors::inkFaint(), 0.5);
    if (isChecked()) return KeltoColors::ink();
    return wbpaint::alpha(KeltoColors::inkMuted(), 0.85);
}

QColor WorkbenchBarButton::fillColor() const {
    // Selection is tested before the disabled state, so a selected button without an action keeps
    // its fill under a dimmed glyph.
    if (isChecked()) return KeltoColors::railSelected();
    if (!isEnabled()) return Qt::transparent;
    // A pressed button is usually hovered too, so the press is tested first to get its lighter
    // fill.
    if (isDown()) return wbpaint::alpha(KeltoColors::ink(), 0.05);
    if (m_hover) return wbpaint::alpha(KeltoColors::ink(), 0.07);
    return Qt::transparent;
}

void WorkbenchBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = fillColor();
    if (fill.alpha() > 0) wbpaint::fillRounded(p, QRectF(rect()), 6, fill);
    wbpaint::drawGlyph(p, QRectF(rect()), m_glyph, 16, glyphColor());
}

void WorkbenchBarButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkbenchBarButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kelto
