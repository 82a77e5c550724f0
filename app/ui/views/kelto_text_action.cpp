/*
 * Paints a text label as a clickable action whose enabled state, cursor and colour all follow from
 * whether a callback is set. The constructor connects the click signal once, and setOnPressed can
 * then swap or clear the callback at any time, because the connection and textColor read it when
 * they run. sizeHint and paintEvent share one font and padding, so the fixed size fits the label.
 */
#include "app/ui/views/kelto_text_action.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"

#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

namespace {

using colormath::withAlpha;

constexpr int kPadX = 6, kPadY = 4;
constexpr double kWellRadius = 6;

QFont labelFont() { return KeltoFonts::text(12, 500); }

}  // namespace

KeltoTextAction::KeltoTextAction(const QString& label, std::function<void()> onPressed, bool danger, bool nudge,
                                 QWidget* parent)
    : QAbstractButton(parent), m_danger(danger), m_nudge(nudge) {
    setText(label);
    setFont(labelFont());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
    setOnPressed(std::move(onPressed));
    // Painted away from the layout slot: the effect draws outside the
    // widget's own rectangle, so neighbours keep their places.
    if (nudge) KeltoMotionEffect::on(this)->setOffset({kNudge, 0});
}

void KeltoTextAction::setOnPressed(std::function<void()> onPressed) {
    m_onPressed = std::move(onPressed);
    // An empty callback disables the button, so the enabled state stays in step with the faint
    // colour from textColor.
    setEnabled(bool(m_onPressed));
    setCursor(m_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QColor KeltoTextAction::textColor() const {
    if (!m_onPressed) return KeltoColors::inkFaint();
    return m_danger ? KeltoColors::danger() : KeltoColors::skyDeep();
}

QSize KeltoTextAction::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // Rounded up so that a fractional advance isn't cut off: 40.2 px of text gives 41 + 12 = 53
    // px.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kPadX,
            int(std::ceil(metrics.height())) + 2 * kPadY};
}

// With nudge, the left 6 px of the widget don't respond, since nothing is drawn there.
bool KeltoTextAction::hitButton(const QPoint& pos) const {
    // Where it is drawn; the 6 px past the right edge lie outside the widget
    // and cannot be hit.
    return rect().translated(m_nudge ? kNudge : 0, 0).contains(pos);
}

void KeltoTextAction::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The well is painted before the text so that it lies behind it.
    if (isEnabled() && (underMouse() || isDown())) {
        KeltoBoxPainter::paint(painter, {QRectF(rect()), kWellRadius, KeltoColors::inkWellHover()});
    }
    painter.setFont(labelFont());
    painter.setPen(textColor());
    painter.drawText(QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace kelto
