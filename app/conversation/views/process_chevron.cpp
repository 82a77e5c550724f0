/*
 * Paints a glyph rotated by 90 degrees times an animated value; setExpanded records the new state
 * at once and lets that value follow, so isExpanded and turn can disagree while it moves.
 */
#include "app/conversation/views/process_chevron.h"

#include <QPainter>

#include "app/conversation/motion_duration.h"
#include "app/ui/views/kelto_icon.h"

namespace kelto {

ProcessChevron::ProcessChevron(bool expanded, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_expanded(expanded), m_color(std::move(color)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set before the signal is connected: a chevron created expanded starts in its end position.
    m_turn.setValue(expanded ? 1.0 : 0.0);
    connect(&m_turn, &KeltoAnimationController::valueChanged, this, [this] { update(); });
}

void ProcessChevron::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    const int ms = motionDurationFor(kTurnMs);
    if (ms == 0) {
        m_turn.setValue(expanded ? 1.0 : 0.0);
        return;
    }
    m_turn.setDuration(ms);
    if (expanded)
        m_turn.forward();
    else
        m_turn.reverse();
}

void ProcessChevron::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box(0, 0, kSize, kSize);
    // Rotation works about the painter's origin, so the box centre is moved there and back.
    p.translate(box.center());
    p.rotate(90.0 * m_turn.value());
    p.translate(-box.center());
    KeltoIcon::paintGlyph(p, box, IconGlyph::lucide(kGlyph), kSize, m_color());
}

}  // namespace kelto
