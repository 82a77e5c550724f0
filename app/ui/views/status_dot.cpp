/*
 * Paints a capsule holding a dot and the "installed" word, and sizes itself to fit them. Measuring
 * and painting share labelFont and the same paddings, so a change to one must be made in the
 * other.
 */
#include "app/ui/views/status_dot.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_fonts.h"

#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

namespace {
constexpr int kPadX = 8;
constexpr double kDotRadius = 3;
constexpr int kGap = 5;

QFont labelFont() { return KeltoFonts::text(12, 600); }
}  // namespace

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusDot::sizeHint() const {
    // The fixed parts add up to 8 + 6 + 5 + 8 = 27 px; a word 50.3 px wide gives 77.3, rounded up
    // to 78 so it isn't cut.
    const double text = QFontMetricsF(labelFont()).horizontalAdvance(S::installed());
    return {int(std::ceil(kPadX + 2 * kDotRadius + kGap + text + kPadX)), kHeight};
}

// updateGeometry makes the parent layout ask for sizeHint again; the event still goes on to
// QWidget.
bool StatusDot::event(QEvent* event) {
    // The word's width changes with the language.
    if (event->type() == KeltoAppearanceScope::changeEventType()) updateGeometry();
    return QWidget::event(event);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a widget taller than kHeight the capsule stays centred: 4 px of extra height puts its top
    // at 2.
    const QRectF box(0, (height() - kHeight) / 2.0, width(), kHeight);
    // Half the height is the largest radius that fits, giving fully round ends.
    const double r = std::min(KeltoRadii::capsuleRadius, kHeight / 2.0);
    KeltoBoxPainter::paint(painter, {box, r, colormath::withAlpha(KeltoColors::sky(), 0.18)});
    const QRectF dot(kPadX, box.center().y() - kDotRadius, 2 * kDotRadius, 2 * kDotRadius);
    KeltoBoxPainter::paint(painter, {dot, kDotRadius, KeltoColors::skyDeep()});
    painter.setFont(labelFont());
    painter.setPen(KeltoColors::ink());
    const double x = kPadX + 2 * kDotRadius + kGap;
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     S::installed());
}

}  // namespace kelto
