/*
 * Shows a model's reasoning text as a tappable header above a foldable body. New text, a new
 * start, the end of streaming or a tap is stored in the fields first and then applied by
 * refresh(), which creates, updates or deletes the child widgets to match. The body is built by a
 * callback that reads the text and live state at that moment, so refresh() must run after they are
 * set. A thin wrapper turns the process stream's date and time into epoch milliseconds and passes
 * them on.
 */
#include "app/conversation/views/reasoning_row.h"

#include <QVBoxLayout>

#include "app/conversation/process_stream_entry.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/process_fold.h"
#include "app/conversation/views/process_rail.h"
#include "app/conversation/views/running_elapsed_label.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/string_table.h"
#include "app/ui/views/stream_focus_text.h"
#include "engine/text.h"

namespace kelto {

using namespace executionstyle;

ReasoningRow::ReasoningRow(const QString& text, std::optional<qint64> startedAtMs, bool live, QWidget* parent)
    : QWidget(parent), m_text(text), m_startedAt(startedAtMs), m_live(live) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    refresh();
}

// Looked up through the fold on each call instead of being cached, because the fold can rebuild
// its content; null when there is no fold or its content is not a rail.
QWidget* ReasoningRow::body() const {
    auto* rail = m_fold ? qobject_cast<ProcessRail*>(m_fold->content()) : nullptr;
    return rail ? rail->child() : nullptr;
}

void ReasoningRow::setReasoning(const QString& text, std::optional<qint64> startedAtMs, bool live) {
    // Compares with the old fields, so it must come before the assignments below. Growing text
    // with the same start and live state leaves an open row open.
    if (live != m_live || startedAtMs != m_startedAt) m_expanded = false;
    const bool clockChanged = live != m_live || startedAtMs != m_startedAt;
    m_text = text;
    m_startedAt = startedAtMs;
    m_live = live;
    // refresh() makes a clock only where none is present, so the old one has to go first or it
    // would keep counting from the previous start.
    if (clockChanged && m_row) m_row->setTrailing(nullptr);
    refresh();
}

void ReasoningRow::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    refresh();
}

void ReasoningRow::refresh() {
    const bool blank = text::isBlank(m_text);
    if (blank) {
        // m_expanded is left alone, so an open row comes back open when text returns with the same
        // start and live state. The pointers are nulled because the next refresh() tests m_row to
        // decide whether to build.
        delete m_row;
        delete m_fold;
        m_row = nullptr;
        m_fold = nullptr;
        return;
    }
    if (!m_row) {
        m_row = new ExecutionProcessRow(QString(), this);
        m_row->setObjectName(QStringLiteral("reasoning-toggle"));
        m_row->setLeading(icon(IconGlyph::lucide(kThinkingGlyph), 13, [] { return KeltoColors::inkDim(); }));
        m_row->setOnTap([this] { setExpanded(!m_expanded); });
        layout()->addWidget(m_row);
        m_fold = new ProcessFold(
            false,
            [this]() -> QWidget* {
                QWidget* text = nullptr;
                // While streaming, new text comes into focus; settled, it is selectable.
                if (m_live)
                    text = new StreamFocusText(m_text, kText, true, [] { return KeltoColors::inkMuted(); });
                else
                    text = new SelectableProcessText(m_text, textFont(), kTextLine,
                                                     [] { return KeltoColors::inkMuted(); });
                auto* rail = new ProcessRail(text);
                rail->setObjectName(QStringLiteral("reasoning-body"));
                return rail;
            },
            this);
        layout()->addWidget(m_fold);
    }
    if (S::isEn())
        m_row->setTitle(m_live ? QStringLiteral("Thinking") : QStringLiteral("Thought"));
    else
        m_row->setTitle(QString::fromUtf8(m_live ? "思考" : "已思考"));
    if (m_live && m_startedAt) {
        // Milliseconds become the microseconds the label expects: a start of 1,500 ms is passed as
        // 1,500,000. An existing clock is kept, so text updates do not restart its timer.
        if (!m_row->trailing())
            m_row->setTrailing(new RunningElapsedLabel(*m_startedAt * 1000, kMeta, KeltoColors::inkDim()));
    } else {
        m_row->setTrailing(nullptr);
    }
    m_row->setExpanded(m_expanded);
    // Streaming and settled text are different widgets; a fold still open
    // when the reasoning settles builds its content again.
    if (QWidget* shown = body(); shown && bool(qobject_cast<StreamFocusText*>(shown)) != m_live) m_fold->rebuild();
    // body() is asked again since rebuild() may have replaced the widget.
    if (QWidget* shown = body()) {
        if (auto* focus = qobject_cast<StreamFocusText*>(shown)) {
            focus->setText(m_text);
            focus->setActive(m_live);
        } else if (auto* plain = qobject_cast<SelectableProcessText*>(shown)) {
            plain->setText(m_text);
        }
    }
    m_fold->setExpanded(m_expanded);
}

TimelineReasoningRowView::TimelineReasoningRowView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new ReasoningRow(QString(), std::nullopt, false, this);
    layout->addWidget(m_row);
}

void TimelineReasoningRowView::setReasoning(const QString& text, const std::optional<QDateTime>& startedAt,
                                            bool inProgress) {
    std::optional<qint64> start;
    // A missing or invalid time becomes no start, which leaves a live row without a clock.
    if (startedAt && startedAt->isValid()) start = startedAt->toMSecsSinceEpoch();
    m_row->setReasoning(text, start, inProgress);
}

void installTimelineReasoningRow() {
    ThinkingProcessText::setReasoningRowFactory([](QWidget* parent) { return new TimelineReasoningRowView(parent); });
}

}  // namespace kelto
