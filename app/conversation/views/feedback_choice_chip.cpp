/*
 * Draws a capsule button whose fill, border and label colours are all blended from one tween value
 * between 0 and 1. setSelected moves the tween's target, each tween step asks for a repaint, and
 * paintEvent reads the colours at that moment's value. A click only runs the callback and does not
 * select the chip by itself.
 */
#include "app/conversation/views/feedback_choice_chip.h"

#include <QPainter>

#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

const KeltoTextStyle kLabelStyle{13, 600, 1.35};

// At either end the input colour itself comes back, so a finished tween shows it without rounding.
// In between, alpha is blended like the other channels: 0.2 towards 0.6 at t = 0.25 gives 0.3.
QColor mix(const QColor& a, const QColor& b, double t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                            float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

}  // namespace

FeedbackChoiceChip::FeedbackChoiceChip(const QString& label, bool selected, std::function<void()> onTap,
                                       QWidget* parent)
    : QAbstractButton(parent),
      m_selected(selected),
      m_onTap(std::move(onTap)),
      m_selection(
          selected ? 1 : 0, kAnimationMs, [this] { update(); }, this) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap) m_onTap();
    });
}

void FeedbackChoiceChip::setSelected(bool selected) {
    if (selected == m_selected) return;
    // Changes at once while the colours lag behind, so isSelected() already gives the new state
    // during the fade.
    m_selected = selected;
    m_selection.animateTo(selected ? 1 : 0);
}

QColor FeedbackChoiceChip::fillColor() const {
    return mix(KeltoColors::paperRaise(), colormath::withAlpha(KeltoColors::skyDeep(), 0.14), m_selection.value());
}

QColor FeedbackChoiceChip::borderColor() const {
    return mix(colormath::withAlpha(KeltoColors::ink(), 0.08), colormath::withAlpha(KeltoColors::skyDeep(), 0.52),
               m_selection.value());
}

QColor FeedbackChoiceChip::labelColor() const {
    return mix(KeltoColors::inkMuted(), KeltoColors::skyDeep(), m_selection.value());
}

QSize FeedbackChoiceChip::sizeHint() const {
    const double w = KeltoTextBlock::naturalWidth(text(), kLabelStyle);
    // The extra 26 and 18 px are the 13 and 9 px insets paintEvent puts on both sides of the
    // label, so change them together. A label 40.2 px wide gives 41 + 26 = 67.
    return QSize(int(std::ceil(w)) + 24 + 2, int(std::ceil(KeltoTextBlock::lineHeight(kLabelStyle))) + 16 + 2);
}

void FeedbackChoiceChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(painter,
                           KeltoBoxPainter::inside(rect(), KeltoRadii::capsuleRadius, fillColor(), borderColor()));
    KeltoTextBlock::paint(painter, QRectF(rect()).adjusted(13, 9, -13, -9), text(), kLabelStyle, labelColor(),
                          Qt::AlignHCenter);
}

}  // namespace kelto
