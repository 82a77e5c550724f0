#include "app/ui/views/focus_markdown_body.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/desktop_appearance.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/stream_focus_paint.h"
#include "app/ui/views/stream_focus_scope.h"

namespace kelto {

FocusMarkdownBody::FocusMarkdownBody(QWidget* body, StreamFocusRuns* runs, QWidget* parent)
    : QWidget(parent), m_body(body), m_runs(runs) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(body);
    setSizePolicy(body->sizePolicy());
    // The body grows downwards as the answer streams: a new height uncovers
    // only rows of its own.
    setAttribute(Qt::WA_StaticContents);
    m_runs->setFocusRunPainter(this);
    sync();
}

FocusMarkdownBody::~FocusMarkdownBody() {
    if (m_body) m_runs->setFocusRunPainter(nullptr);
}

bool FocusMarkdownBody::isFocusActive() const {
    return StreamFocusScope::enabledOf(this) && !desktopappearance::reduceMotion();
}

void FocusMarkdownBody::runsChanged() { sync(); }

void FocusMarkdownBody::sync() {
    if (!m_body) return;
    updateFocusingLines();  // pieces that stop focusing now
    m_now = Clock::current().monotonicMicros();
    m_tracker.sync(m_runs->focusRunText(), isFocusActive(), m_now);
    if (!m_tracker.isFocusing()) {
        m_ticks.cancel();
        m_images.entries.clear();
        return;
    }
    if (!m_ticks.isActive()) m_ticks = Clock::current().frameTicks([this](qint64 now) { onFrame(now); }, this);
    updateFocusingLines();
}

void FocusMarkdownBody::onFrame(qint64 nowMicros) {
    // Every focusing line changes; those still focusing after are among them.
    updateFocusingLines();
    m_now = nowMicros;
    m_images.nextFrame();
    if (!m_tracker.advance(nowMicros)) {
        m_ticks.cancel();
        m_images.entries.clear();
    }
}

void FocusMarkdownBody::updateFocusingLines() {
    if (!m_body || !m_tracker.isFocusing() || !m_body->isVisible()) return;
    qsizetype start = m_tracker.chunks().front().start, end = start;
    for (const FocusChunk& chunk : m_tracker.chunks()) {
        start = std::min(start, chunk.start);
        end = std::max(end, chunk.end);
    }
    QRectF dirty;
    for (const QRectF& r : m_runs->focusLineRects(start, end)) dirty |= r;
    // One band as wide as the body: the focusing lines lie together at the
    // end, and text under a clip of many rectangles paints far slower.
    if (dirty.isEmpty()) return;
    const int top = int(std::floor(dirty.top()));
    m_body->update(QRect(0, top, m_body->width(), int(std::ceil(dirty.bottom())) - top));
}

void FocusMarkdownBody::paintRun(QPainter& painter, const QTextLayout& layout, QPointF position, qsizetype offset,
                                 const QList<QTextLayout::FormatRange>& selections) const {
    streamfocus::paintLayout(painter, layout, position, offset, m_tracker, m_now, m_images, selections);
}

void FocusMarkdownBody::paintMark(QPainter& painter, QRectF rect, qsizetype offset, const QString& shows,
                                  const std::function<void(QPainter&)>& draw) const {
    streamfocus::paintMark(painter, rect, offset, shows, m_tracker, m_now, m_images, draw);
}

bool FocusMarkdownBody::event(QEvent* event) {
    // The scope may have switched, or reduced motion moved with the
    // desktop's appearance, or this body moved under another scope.
    const QEvent::Type type = event->type();
    if (type == StreamFocusScope::changeEventType() || type == KeltoAppearanceScope::changeEventType() ||
        type == QEvent::ParentChange)
        sync();
    return QWidget::event(event);
}

}  // namespace kelto
