/*
 * Draws shares of a whole as coloured stretches from left to right over a track. Painting and the
 * public spans both take their geometry from layOut, so the positions reported are the ones
 * painted.
 */
#include "app/ui/views/usage_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kelto {

UsageBar::UsageBar(QList<UsageSegment> segments, std::function<QColor()> track, QWidget* parent)
    : QWidget(parent), m_segments(std::move(segments)), m_track(std::move(track)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void UsageBar::setSegments(QList<UsageSegment> segments) {
    if (segments == m_segments) return;
    m_segments = std::move(segments);
    update();
}

namespace {

struct Span {
    double x = 0;
    double width = 0;
    QColor color;
};

// At width 100, fractions 0.5, 0.3 and 0.4 give (0, 50), (51, 29) and (81, 19): the last is cut at
// the bar's end. A segment starting beyond the end still gets an entry, of width 0, while one with
// no share gets none.
QList<Span> layOut(const QList<UsageSegment>& segments, double width) {
    QList<Span> out;
    double x = 0;
    for (const UsageSegment& segment : segments) {
        // NaN counts as nothing.
        const double fraction = std::isnan(segment.fraction) ? 0.0 : std::clamp(segment.fraction, 0.0, 1.0);
        const double w = fraction * width;
        if (w <= 0) continue;
        // The gap comes out of the segment's own width, so x stays the plain sum of shares and
        // gaps do not add up.
        const double gap = x > 0 ? 1 : 0;
        out.append({x + gap, std::max(0.0, std::min(w - gap, width - x - gap)), segment.color});
        x += w;
    }
    return out;
}

}  // namespace

QList<QPair<double, double>> UsageBar::spans(const QList<UsageSegment>& segments, double width) {
    QList<QPair<double, double>> out;
    for (const Span& span : layOut(segments, width)) out.append({span.x, span.width});
    return out;
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    // Clips track and segments alike, so the end segments take the rounded corners too.
    painter.setClipPath(clip);
    painter.fillRect(rect(), m_track ? m_track() : QColor(Qt::transparent));
    for (const Span& span : layOut(m_segments, width())) {
        painter.fillRect(QRectF(span.x, 0, span.width, height()), span.color);
    }
}

}  // namespace kelto
