#pragma once

// How the streamed-text focus effect paints: a laid-out text is drawn as it
// would be, except the pieces still coming into focus, each drawn from a
// small image of its own glyphs, blurred and faint by its age. Shared by
// `StreamFocusText` and `FocusMarkdownBody`.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>

#include <functional>

#include "app/ui/stream_focus_piece_images.h"
#include "app/ui/stream_focus_tracker.h"

class QPainter;

namespace kelto::streamfocus {

// Paints `layout` at `position` with `selections`; the layout's text begins
// at `offset` of the text `tracker` follows. `images` keeps the blurred
// pieces of this layout from one frame to the next.
void paintLayout(QPainter& painter, const QTextLayout& layout, QPointF position, qsizetype offset,
                 const StreamFocusTracker& tracker, qint64 nowMicros, StreamFocusPieceImages& images,
                 const QList<QTextLayout::FormatRange>& selections = {});

// Paints what `draw` paints inside `rect` as the text at `offset` is painted;
// `shows` names what it shows, by which `images` knows its image again.
void paintMark(QPainter& painter, QRectF rect, qsizetype offset, const QString& shows,
               const StreamFocusTracker& tracker, qint64 nowMicros, StreamFocusPieceImages& images,
               const std::function<void(QPainter&)>& draw);

// The lines of `layout` at `position` holding any of [start, end) (offsets
// as above), grown by the reach of the strongest blur: what to repaint.
QList<QRectF> lineRects(const QTextLayout& layout, QPointF position, qsizetype offset, qsizetype start, qsizetype end);
// `rect` grown by that reach.
QRectF withBlurReach(const QRectF& rect);

}  // namespace kelto::streamfocus
