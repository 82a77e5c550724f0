/*
 * Draws a fixed-size icon button by hand and runs a stored callback on each click. setLook keeps
 * the icon, label, accessible name and tooltip in step, so the constructor and later callers
 * change them together; hover, press and focus only alter the faint fill behind the glyph.
 */
#include "app/conversation/views/assistant_action_button.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

AssistantActionButton::AssistantActionButton(IconGlyph icon, const QString& label, std::function<void()> onPressed,
                                             QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setLook(std::move(icon), label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
}

void AssistantActionButton::setLook(IconGlyph icon, const QString& label) {
    m_icon = std::move(icon);
    m_label = label;
    setAccessibleName(label);
    KeltoTooltip::attach(this, label);
    update();
}

void AssistantActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One state wins, in the order pressed, focused, hovered: a focused button under the pointer
    // is filled at 0.06, not at 0.04 or the sum of both. At 0 the box is skipped.
    const double alpha = isDown() ? 0.08 : (hasFocus() ? 0.06 : (m_hover ? 0.04 : 0));
    if (alpha > 0) {
        QColor fill = KeltoColors::ink();
        fill.setAlphaF(float(alpha));
        KeltoBoxPainter::paint(painter, KeltoBox{rect(), 6, fill});
    }
    KeltoIcon::paintGlyph(painter, rect(), m_icon, kIconSize, KeltoColors::inkMuted());
}

void AssistantActionButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AssistantActionButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kelto
