/*
 * Draws a request card's answer button and runs its callback on click; the label is measured and
 * painted by the same text layout, so the fixed size fits the text.
 */
#include "app/conversation/views/request_button.h"

#include <QPainter>

#include <cmath>

#include "app/conversation/views/execution_process_style.h"
#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

using namespace executionstyle;

RequestButton::RequestButton(const QString& label, std::function<void()> onTap, bool primary, QWidget* parent)
    : QAbstractButton(parent), m_primary(primary), m_label(label, kText) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty callback leaves the button clickable with no effect.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

// Rounded up so the label is not cut: a natural width of 41.2 gives 42 + 2 * 10 = 62.
QSize RequestButton::sizeHint() const { return {int(std::ceil(m_label.naturalWidth())) + 2 * kPadding, kHeight}; }

void RequestButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area(rect());
    QColor label = KeltoColors::ink();
    if (m_primary) {
        KeltoBoxPainter::paint(p, KeltoBox{area, 6, KeltoColors::ink()});
        label = KeltoColors::paperSoft();
    } else {
        KeltoBoxPainter::paint(
            p, KeltoBoxPainter::inside(area, 6, Qt::transparent, colormath::withAlpha(KeltoColors::inkFaint(), 0.26)));
    }
    // Painted over the ground but under the label, so the pressed tint leaves the text colour
    // alone.
    if (isDown()) KeltoBoxPainter::paint(p, KeltoBox{area, 6, KeltoColors::inkWellHover()});
    m_label.paint(p, QRectF(kPadding, (height() - kTextLine) / 2, width() - 2 * kPadding, kTextLine), label,
                  Qt::AlignHCenter);
}

}  // namespace kelto
