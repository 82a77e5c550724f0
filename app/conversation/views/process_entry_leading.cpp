/*
 * Reduces an entry and its active flag to one of five marks and paints that mark. markFor makes
 * the choice for both the constructor and setEntry, and paintEvent works from the stored mark, so
 * the entry itself isn't kept. Colours are fetched during painting, so a repaint picks up the
 * current ones.
 */
#include "app/conversation/views/process_entry_leading.h"

#include <QPainter>
#include <QRadialGradient>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_icon.h"

namespace kelto {

ProcessEntryLeading::ProcessEntryLeading(const ProcessStreamEntry& entry, bool active, QWidget* parent)
    : QWidget(parent), m_mark(markFor(entry, active)) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProcessEntryLeading::Mark ProcessEntryLeading::markFor(const ProcessStreamEntry& entry, bool active) {
    // Order decides where rules overlap: a thinking entry that failed shows the failure glyph, and
    // one that is active keeps its ring and gets no dot.
    if (entry.failed) return Mark::failed;
    if (entry.kind == ProcessStreamEntryKind::thinking) return Mark::thinkingRing;
    if (active) return Mark::activeDot;
    if (entry.kind == ProcessStreamEntryKind::status) return Mark::statusRing;
    return Mark::done;
}

void ProcessEntryLeading::setEntry(const ProcessStreamEntry& entry, bool active) {
    const Mark mark = markFor(entry, active);
    // Different entries can map to the same mark, and then there is nothing to repaint.
    if (mark == m_mark) return;
    m_mark = mark;
    update();
}

namespace {

void ring(QPainter& painter, QPointF centre, double diameter, double border, const QColor& color) {
    painter.setPen(QPen(color, border));
    painter.setBrush(Qt::NoBrush);
    // The border lies inside the box, as a decorated box draws it.
    const double r = (diameter - border) / 2;
    // The pen straddles the ellipse: for diameter 10 and border 1.4 the radius is 4.3, and the
    // outer edge falls at 4.3 + 0.7 = 5.
    painter.drawEllipse(centre, r, r);
}

}  // namespace

void ProcessEntryLeading::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 18, 18);
    const QPointF centre = box.center();
    switch (m_mark) {
        case Mark::failed:
            KeltoIcon::paintGlyph(painter, box, IconGlyph::lucide(kFailedGlyph), 15,
                                  colormath::withAlpha(KeltoColors::danger(), 0.9));
            break;
        case Mark::thinkingRing:
            ring(painter, centre, 10, 1.4, colormath::withAlpha(KeltoColors::inkFaint(), 0.78));
            break;
        case Mark::activeDot: {
            // A soft shadow (blur 5, spread 1) under a 9 px dot, faded out by
            // the box's edge: a widget cannot paint beyond it.
            const QColor shadow = colormath::withAlpha(KeltoColors::skyDeep(), 0.18);
            const double solid = 4.5 + 1;
            const double outer = 9;
            QRadialGradient glow(centre, outer);
            // The same colour at zero alpha, so the fade changes the opacity and not the hue.
            QColor clear = shadow;
            clear.setAlpha(0);
            glow.setColorAt(0, shadow);
            // Full strength up to (5.5 - 2.5) / 9, a third of the radius, then an even fade to
            // nothing at 9, half the box.
            glow.setColorAt((solid - 2.5) / outer, shadow);
            glow.setColorAt(1, clear);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(centre, outer, outer);
            // Painted after the glow so that the dot covers its middle.
            painter.setBrush(KeltoColors::skyDeep());
            painter.drawEllipse(centre, 4.5, 4.5);
            break;
        }
        case Mark::statusRing:
            ring(painter, centre, 9, 1.25, colormath::withAlpha(KeltoColors::inkFaint(), 0.58));
            break;
        case Mark::done:
            painter.setPen(Qt::NoPen);
            painter.setBrush(KeltoColors::success());
            painter.drawEllipse(centre, 7, 7);
            KeltoIcon::paintGlyph(painter, box, IconGlyph::lucide(kDoneGlyph), 10, QColor(Qt::white));
            break;
    }
}

}  // namespace kelto
