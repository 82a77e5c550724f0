#pragma once

// The text-run interface between the streamed-text focus effect and a view
// that lays out its text itself (an answer's Markdown). The view tells the
// text its runs show, in reading order, and where their lines stand; while a
// focus is attached it paints every run through it and tells it when its
// runs change. One focus follows all runs of a message with one tracker.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <functional>

class QPainter;

namespace kelto {

// The focus, as the view sees it.
class StreamFocusRunPainter {
public:
    // The view's runs changed (new text, or a new parse of it).
    virtual void runsChanged() = 0;
    // Paints `layout` at `position` as the view would (with `selections`),
    // except the pieces still coming into focus. The layout's text begins
    // at `offset` of the runs' text.
    virtual void paintRun(QPainter& painter, const QTextLayout& layout, QPointF position, qsizetype offset,
                          const QList<QTextLayout::FormatRange>& selections) const = 0;
    // Paints what `draw` paints inside `rect` as the text at `offset` is
    // painted now: a list item's marker comes into focus with its text.
    // `shows` names what the mark shows (its text), to know it again.
    virtual void paintMark(QPainter& painter, QRectF rect, qsizetype offset, const QString& shows,
                           const std::function<void(QPainter&)>& draw) const = 0;

protected:
    ~StreamFocusRunPainter() = default;
};

// The view, as the focus sees it.
class StreamFocusRuns {
public:
    // The text of every run in reading order, whatever the width; a
    // placeholder (a code view, a picture) counts one unit (U+FFFC).
    virtual QString focusRunText() const = 0;
    // The lines holding any of [start, end) of that text, in the view, and
    // the marks painted with them.
    virtual QList<QRectF> focusLineRects(qsizetype start, qsizetype end) const = 0;
    // Paints the runs through `painter` from now on; none paints them plainly.
    virtual void setFocusRunPainter(StreamFocusRunPainter* painter) = 0;

protected:
    ~StreamFocusRuns() = default;
};

}  // namespace kelto
