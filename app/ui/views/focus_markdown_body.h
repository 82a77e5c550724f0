#pragma once

// The body of a streamed answer: the view of its Markdown, whose newly
// arrived text comes into focus while the nearest `StreamFocusScope` is
// enabled. The view lays out its own runs, so there is no tree of text
// widgets to rewrite: one tracker follows the text of all its runs (a
// placeholder counts one unit), and the view paints each run through this
// body, which draws the focusing pieces as `StreamFocusText` does and
// repaints only the lines holding one.

#include <QPointer>
#include <QWidget>

#include "app/ui/stream_focus_piece_images.h"
#include "app/ui/stream_focus_runs.h"
#include "app/ui/stream_focus_tracker.h"
#include "engine/clock.h"

namespace kelto {

class FocusMarkdownBody : public QWidget, public StreamFocusRunPainter {
    Q_OBJECT
public:
    // `body` becomes this widget's only child, in a column as tall as it.
    template <class Body>
    explicit FocusMarkdownBody(Body* body, QWidget* parent = nullptr)
        : FocusMarkdownBody(static_cast<QWidget*>(body), static_cast<StreamFocusRuns*>(body), parent) {}
    FocusMarkdownBody(QWidget* body, StreamFocusRuns* runs, QWidget* parent);
    ~FocusMarkdownBody() override;

    QWidget* body() const { return m_body; }
    // Whether arriving text comes into focus: the scope is enabled and the
    // desktop allows animations.
    bool isFocusActive() const;
    const StreamFocusTracker& tracker() const { return m_tracker; }
    bool isTicking() const { return m_ticks.isActive(); }

    void runsChanged() override;
    void paintRun(QPainter& painter, const QTextLayout& layout, QPointF position, qsizetype offset,
                  const QList<QTextLayout::FormatRange>& selections) const override;
    void paintMark(QPainter& painter, QRectF rect, qsizetype offset, const QString& shows,
                   const std::function<void(QPainter&)>& draw) const override;

protected:
    bool event(QEvent* event) override;

private:
    void sync();
    void onFrame(qint64 nowMicros);
    void updateFocusingLines();

    QPointer<QWidget> m_body;
    StreamFocusRuns* m_runs;
    StreamFocusTracker m_tracker;
    mutable StreamFocusPieceImages m_images;
    qint64 m_now = 0;
    Timer m_ticks;
};

}  // namespace kelto
