/*
 * Keeps shaped single-line layouts in one process-wide cache and both paints and measures from
 * them. drawIn() and drawAt() ask laidOutFor(), which returns null for what the cached path does
 * not cover, and then fall back to drawText; advance() calls laidOut() directly with a resolution
 * of 0. The cache has no lock, and a line it hands out may be evicted by a later insertion, so
 * calls must not overlap between threads and a line must be used before the next one is looked up.
 */
#include "app/ui/views/kept_line.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace kelto::keptline {

namespace {

struct LaidOutLine {
    QTextLayout layout;
    // The natural width decides whether text leaves its rectangle; the advance decides where it is
    // placed.
    double ascent = 0, height = 0, width = 0, advance = 0;
};

struct LineKey {
    QString text;
    QFont font;  // compared by what it asks for
    int dpi = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
};

size_t qHash(const LineKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.dpi); }

// `font` as a painter on a device of `dpi` holds it, or as set (dpi 0).
const LaidOutLine& laidOut(const QString& text, const QFont& font, int dpi) {
    // Each entry costs 1 by default, so this holds up to 1024 lines and drops the least recently
    // used.
    static QCache<LineKey, LaidOutLine> cache(1024);
    const LineKey key{text, font, dpi};
    if (LaidOutLine* hit = cache.object(key)) return *hit;
    auto* line = new LaidOutLine;
    line->layout.setText(text);
    line->layout.setFont(font);
    line->layout.setCacheEnabled(true);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(Qt::LeftToRight);
    line->layout.setTextOption(option);
    line->layout.beginLayout();
    QTextLine first = line->layout.createLine();
    // The huge width keeps the whole text on this first line, so lineAt(0) is all there is to
    // draw.
    if (first.isValid()) first.setLineWidth(0x01000000);
    line->layout.endLayout();
    if (first.isValid()) {
        line->ascent = first.ascent();
        line->height = first.ascent() + first.descent();
        line->width = first.naturalTextWidth();
        line->advance = first.horizontalAdvance();
    }
    // The cache owns the line from here. Its cost of 1 is below the limit, so the insertion cannot
    // delete it before it is returned.
    cache.insert(key, line);
    return *line;
}

// drawText turns these into spaces or line breaks, or picks a length variant.
bool plain(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c) return false;
    }
    return true;
}

const LaidOutLine* laidOutFor(const QPainter& painter, const QString& text) {
    if (text.isEmpty() || painter.layoutDirection() == Qt::RightToLeft || !plain(text)) return nullptr;
    const QPaintDevice* device = painter.device();
    const LaidOutLine& line = laidOut(text, painter.font(), device ? device->logicalDpiY() : 0);
    return line.layout.lineCount() > 0 ? &line : nullptr;
}

}  // namespace

void drawIn(QPainter& painter, const QRectF& r, Qt::Alignment align, const QString& text) {
    const LaidOutLine* line = laidOutFor(painter, text);
    if (!line) {
        if (!text.isEmpty()) painter.drawText(r, int(align) | Qt::TextSingleLine, text);
        return;
    }
    double yoff = 0;
    double xoff = 0;
    if (align & Qt::AlignBottom) {
        yoff = r.height() - line->height;
    } else if (align & Qt::AlignVCenter) {
        yoff = (r.height() - line->height) / 2;
    }
    if (align & Qt::AlignRight) {
        xoff = r.width() - line->width;
    } else if (align & Qt::AlignHCenter) {
        xoff = (r.width() - line->width) / 2;
    }
    // Clipped to the rectangle only where the text leaves it, as drawText does.
    const bool clip = !r.contains(QRectF(r.x() + xoff, r.y() + yoff, line->width, line->height));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    // The offset is worked out again from the advance. With a rectangle 100 wide, a width of 40
    // and an advance of 42, right-aligned text is tested for clipping at 60 but drawn at 58.
    xoff = 0;
    if (align & Qt::AlignRight) {
        xoff = r.width() - line->advance;
    } else if (align & Qt::AlignHCenter) {
        xoff = (r.width() - line->advance) / 2;
    }
    line->layout.lineAt(0).draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip) painter.restore();
}

void drawAt(QPainter& painter, QPointF baseline, const QString& text) {
    const LaidOutLine* line = laidOutFor(painter, text);
    if (!line) {
        if (!text.isEmpty()) painter.drawText(baseline, text);
        return;
    }
    // A layout line is drawn from its top, so the ascent is taken off the baseline.
    line->layout.lineAt(0).draw(&painter, QPointF(baseline.x(), baseline.y() - line->ascent));
}

double advance(const QString& text, const QFont& font) {
    if (text.isEmpty()) return 0;
    if (!plain(text)) return QFontMetricsF(font).horizontalAdvance(text);
    return laidOut(text, font, 0).advance;
}

}  // namespace kelto::keptline
