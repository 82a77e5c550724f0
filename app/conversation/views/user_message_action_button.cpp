/*
 * A fixed-size icon button that runs a stored callback on click and paints a rounded fill behind
 * its glyph while hovered or pressed. setLook swaps icon and label together, which lets an owner
 * turn the button into a notice and back without replacing it.
 */
#include "app/conversation/views/user_message_action_button.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

UserMessageActionButton::UserMessageActionButton(IconGlyph icon, const QString& tooltip,
                                                 std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, while a mouse click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    setLook(std::move(icon), tooltip);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
}

// The label serves as both tooltip and accessible name, so all are set here to keep them from
// drifting apart.
void UserMessageActionButton::setLook(IconGlyph icon, const QString& tooltip) {
    m_icon = std::move(icon);
    m_tooltip = tooltip;
    setAccessibleName(tooltip);
    KeltoTooltip::attach(this, tooltip);
    update();
}

void UserMessageActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // isDown() also covers a press from the keyboard, when the pointer may be elsewhere.
    if (m_hover || isDown()) {
        KeltoBoxPainter::paint(painter, KeltoBox{rect(), KeltoRadii::smallRadius, KeltoColors::inkWellHover()});
    }
    KeltoIcon::paintGlyph(painter, rect(), m_icon, kIconSize, KeltoColors::inkMuted());
}

void UserMessageActionButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void UserMessageActionButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace kelto
