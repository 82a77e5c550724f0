#include "app/ui/views/stream_focus_paint.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/ui/views/kelto_blur.h"

namespace kelto::streamfocus {

namespace {

struct Piece {
    QRect rect;  // in the painter's coordinates
    double eased = 0;
    int line = 0;
    qsizetype from = 0;  // in the layout's text
    qsizetype to = 0;
};

// The focusing pieces of `layout`: one per line and chunk they share, cut
// where the chunks meet. A piece that starts or ends its line takes in what
// its glyphs may overhang there.
std::vector<Piece> piecesOf(const QTextLayout& layout, QPointF position, qsizetype offset,
                            const StreamFocusTracker& tracker, qint64 nowMicros, const QRectF& paintable) {
    std::vector<Piece> pieces;
    const QList<FocusChunk>& chunks = tracker.chunks();
    if (chunks.isEmpty()) return pieces;
    const qsizetype textEnd = offset + layout.text().size();
    bool touched = false;
    for (const FocusChunk& c : chunks) touched = touched || (c.start < textEnd && c.end > offset);
    if (!touched) return pieces;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qsizetype lineStart = offset + line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        for (const FocusChunk& c : chunks) {
            const qsizetype a = std::max(c.start, lineStart), b = std::min(c.end, lineEnd);
            if (a >= b) continue;
            const double eased = focusEased(nowMicros - c.bornMicros);
            if (eased >= 1) continue;
            const double x0 = line.cursorToX(int(a - offset)), x1 = line.cursorToX(int(b - offset));
            const double overhang = line.height();
            double left = std::min(x0, x1), right = std::max(x0, x1);
            if (a == lineStart) left -= overhang;
            if (b == lineEnd) right += overhang;
            const QRectF r(position.x() + left, position.y() + line.y(), right - left, line.height());
            if (!withBlurReach(r).intersects(paintable)) continue;
            pieces.push_back(Piece{r.toAlignedRect(), eased, i, a - offset, b - offset});
        }
    }
    // Beside one another on their lines, as `drawSettled` walks them.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return std::pair(a.line, a.rect.left()) < std::pair(b.line, b.rect.left());
    });
    return pieces;
}

// Paints what `draw` paints inside `rect` faint and blurred as a piece
// `eased` of the way into focus: from a small image of it, blurred (once
// the blur is too small to change a pixel, not), drawn at its alpha. Text
// drawn at an opacity would take the raster engine's slow path for glyphs;
// an image does not. `oneColour`: it is all in the painter's pen colour.
// With `images` and a `key` the image is kept for the next frames.
void paintFocusing(QPainter& painter, const QRect& rect, double eased, bool oneColour,
                   const std::function<void(QPainter&)>& draw, StreamFocusPieceImages* images = nullptr,
                   std::optional<StreamFocusPieceImages::Key> key = std::nullopt) {
    const FocusLook look = focusLookFor(eased);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int radius = blur::boxRadiusFor(look.sigma * dpr);
    // Three box passes of `radius` reach 3 × radius device pixels.
    const int reach = int(std::ceil(3 * radius / dpr));
    const QRect box = rect.adjusted(-reach, -reach, reach, reach);
    const QImage* image = nullptr;
    if (images && key) {
        key->radius = radius;
        for (auto& entry : images->entries) {
            if (entry.key == *key) {
                entry.frame = images->frame;
                image = &entry.image;
                break;
            }
        }
    }
    QImage fresh;
    if (!image) {
        fresh = QImage(box.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        fresh.setDevicePixelRatio(dpr);
        fresh.fill(Qt::transparent);
        {
            QPainter glyphs(&fresh);
            glyphs.setRenderHints(painter.renderHints());
            glyphs.setPen(painter.pen());
            glyphs.setFont(painter.font());
            glyphs.translate(-box.topLeft());
            glyphs.setClipRect(rect);
            draw(glyphs);
        }
        if (radius > 0 && oneColour)
            blur::gaussianOfOneColour(fresh, look.sigma * dpr, painter.pen().color());
        else if (radius > 0)
            blur::gaussian(fresh, look.sigma * dpr);
        image = &fresh;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * look.alpha);
    painter.drawImage(box.topLeft(), *image);
    painter.restore();
    if (image == &fresh && images && key) images->entries.push_back({std::move(*key), std::move(fresh), images->frame});
}

// Whether [from, to) of `layout` is drawn in the pen's colour alone: no
// format or selection gives it a colour or a ground of its own.
bool inPenColour(const QTextLayout& layout, qsizetype from, qsizetype to,
                 const QList<QTextLayout::FormatRange>& selections) {
    const auto colours = [&](const QList<QTextLayout::FormatRange>& ranges) {
        for (const QTextLayout::FormatRange& r : ranges) {
            if (r.start >= to || r.start + r.length <= from) continue;
            if (r.format.hasProperty(QTextFormat::ForegroundBrush) ||
                r.format.hasProperty(QTextFormat::BackgroundBrush))
                return true;
        }
        return false;
    };
    return !colours(layout.formats()) && !colours(selections);
}

// What `painter` may still paint on, in its own coordinates: what it was
// told to repaint, within its clip. Lines and pieces outside it are left
// alone; drawing them would cost their glyphs and blurs for nothing.
QRectF paintableArea(QPainter& painter) {
    QRectF area(-1e9, -1e9, 2e9, 2e9);
    if (const QPaintEngine* engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty())
        area = painter.deviceTransform().inverted().mapRect(QRectF(engine->systemClip().boundingRect()));
    if (painter.hasClipping()) area &= painter.clipBoundingRect();
    return area;
}

// Selects lines [first, last] of `layout` at `position` for
// QTextLayout::draw, which also draws the lines just touching its clip.
QRectF linesOf(const QTextLayout& layout, QPointF position, int first, int last) {
    const QTextLine a = layout.lineAt(first), z = layout.lineAt(last);
    return QRectF(position.x() - 1e6, position.y() + a.y() + 0.5, 2e6, z.y() + z.height() - a.y() - 1);
}

// What the image of `piece` shows: its line's text and formats, where the
// piece lies on the line and where the line lies on the pixel grid.
StreamFocusPieceImages::Key keyOf(const QTextLayout& layout, const Piece& piece, QPointF position, qreal dpr,
                                  const QColor& pen) {
    const QTextLine line = layout.lineAt(piece.line);
    const qsizetype start = line.textStart();
    // Left to right, what follows the piece's next character on its line
    // moves none of its glyphs: the growing end of a line keeps the images
    // of the pieces before it.
    qsizetype end = start + line.textLength();
    if (!QStringView(layout.text()).mid(start, end - start).isRightToLeft()) end = std::min(end, piece.to + 1);
    StreamFocusPieceImages::Key key;
    key.line = layout.text().mid(start, end - start);
    for (QTextLayout::FormatRange r : layout.formats()) {
        const qsizetype a = std::max<qsizetype>(r.start, start), b = std::min<qsizetype>(r.start + r.length, end);
        if (a >= b) continue;
        r.start = int(a - start);
        r.length = int(b - a);
        key.formats << r;
    }
    key.font = layout.font();
    key.lineX = line.x();
    key.from = piece.from - start;
    key.to = piece.to - start;
    const QPointF origin = position + QPointF(0, line.y());
    const QPoint whole(int(std::floor(origin.x())), int(std::floor(origin.y())));
    key.rect = piece.rect.translated(-whole);
    key.fraction = origin - QPointF(whole);
    key.devicePixelRatio = dpr;
    key.pen = pen.rgba();
    return key;
}

// Draws what has settled, plainly, around `pieces`: the lines without a
// piece whole, the others beside their pieces. Each under a clip of one
// rectangle, as glyphs under a clip of many paint far slower.
void drawSettled(QPainter& painter, const QTextLayout& layout, QPointF position,
                 const QList<QTextLayout::FormatRange>& selections, const std::vector<Piece>& pieces,
                 const QRectF& paintable) {
    size_t next = 0;  // the first piece on a line not drawn yet
    int plainFrom = 0;
    for (int i = 0; i <= layout.lineCount(); ++i) {
        const bool holdsPiece = next < pieces.size() && pieces[next].line == i;
        if (!holdsPiece && i < layout.lineCount()) continue;
        if (plainFrom < i) {
            const QRectF lines = linesOf(layout, position, plainFrom, i - 1) & paintable;
            if (!lines.isEmpty()) layout.draw(&painter, position, selections, lines);
        }
        plainFrom = i + 1;
        if (i == layout.lineCount()) break;
        // Beside the pieces, as far as the line's glyphs may reach.
        const QTextLine line = layout.lineAt(i);
        const QRect band = pieces[next].rect;
        const double overhang = line.height(), left = position.x() + line.x();
        int x = int(std::floor(left - overhang));
        const int right = int(std::ceil(left + line.naturalTextWidth() + overhang));
        const auto besides = [&](int from, int to) {
            if (from >= to) return;
            painter.save();
            painter.setClipRect(QRect(from, band.top(), to - from, band.height()), Qt::IntersectClip);
            layout.draw(&painter, position, selections, linesOf(layout, position, i, i));
            painter.restore();
        };
        for (; next < pieces.size() && pieces[next].line == i; ++next) {
            besides(x, pieces[next].rect.left());
            x = std::max(x, pieces[next].rect.right() + 1);
        }
        besides(x, right);
    }
}

}  // namespace

void paintLayout(QPainter& painter, const QTextLayout& layout, QPointF position, qsizetype offset,
                 const StreamFocusTracker& tracker, qint64 nowMicros, StreamFocusPieceImages& images,
                 const QList<QTextLayout::FormatRange>& selections) {
    const QRectF paintable = paintableArea(painter);
    const std::vector<Piece> pieces = piecesOf(layout, position, offset, tracker, nowMicros, paintable);
    if (pieces.empty()) {
        layout.draw(&painter, position, selections, paintable);
        return;
    }
    drawSettled(painter, layout, position, selections, pieces, paintable);

    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor pen = painter.pen().color();
    for (const Piece& p : pieces) {
        bool selected = false;
        for (const QTextLayout::FormatRange& r : selections)
            selected = selected || (r.start < p.to && r.start + r.length > p.from);
        std::optional<StreamFocusPieceImages::Key> key;
        if (!selected) key = keyOf(layout, p, position, dpr, pen);
        paintFocusing(
            painter, p.rect, p.eased, inPenColour(layout, p.from, p.to, selections),
            [&](QPainter& glyphs) {
                layout.draw(&glyphs, position, selections, linesOf(layout, position, p.line, p.line));
            },
            &images, std::move(key));
    }
}

void paintMark(QPainter& painter, QRectF rect, qsizetype offset, const QString& shows,
               const StreamFocusTracker& tracker, qint64 nowMicros, StreamFocusPieceImages& images,
               const std::function<void(QPainter&)>& draw) {
    const std::optional<double> eased = tracker.easedAt(offset, nowMicros);
    if (!eased || *eased >= 1) return draw(painter);
    const QPointF origin = rect.topLeft();
    const QPoint whole(int(std::floor(origin.x())), int(std::floor(origin.y())));
    StreamFocusPieceImages::Key key;
    key.line = shows;
    key.font = painter.font();
    key.rect = rect.toAlignedRect().translated(-whole);
    key.fraction = origin - QPointF(whole);
    key.devicePixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    key.pen = painter.pen().color().rgba();
    key.mark = true;
    paintFocusing(painter, rect.toAlignedRect(), *eased, true, draw, &images, std::move(key));
}

QList<QRectF> lineRects(const QTextLayout& layout, QPointF position, qsizetype offset, qsizetype start, qsizetype end) {
    QList<QRectF> out;
    const int reach = blur::reachFor(focusLookFor(0).sigma);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qsizetype lineStart = offset + line.textStart();
        if (start >= lineStart + line.textLength() || end <= lineStart) continue;
        const double overhang = line.height();
        out << QRectF(position.x() + line.x() - overhang, position.y() + line.y(),
                      std::max(line.width(), line.naturalTextWidth()) + 2 * overhang, line.height())
                   .adjusted(-reach, -reach, reach, reach);
    }
    return out;
}

QRectF withBlurReach(const QRectF& rect) {
    const int reach = blur::reachFor(focusLookFor(0).sigma);
    return rect.adjusted(-reach, -reach, reach, reach);
}

}  // namespace kelto::streamfocus
