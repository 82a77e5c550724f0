/*
 * Shows a finished run as a summary row with a fold below it. refresh() derives m_summary from the
 * timeline and sets up the row, and buildBody(), given to the fold as its builder, turns the same
 * summary into block views followed by the run details. The expanded flag lives here and is passed
 * on to both row and fold, so setExpanded() is the way to change it.
 */
#include "app/conversation/views/completed_execution_timeline_view.h"

#include <QVBoxLayout>

#include "app/conversation/views/execution_block_view.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/execution_run_details.h"
#include "app/conversation/views/execution_status_dot.h"
#include "app/conversation/views/process_fold.h"
#include "app/conversation/views/process_rail.h"

namespace kelto {

using namespace executionstyle;
using Dot = CompletedTimelineSummary::Dot;

CompletedExecutionTimelineView::CompletedExecutionTimelineView(ExecutionTimeline timeline, bool showBlocks,
                                                               bool hideEndReason, ConversationOpeners* openers,
                                                               QWidget* parent)
    : QWidget(parent),
      m_timeline(std::move(timeline)),
      m_showBlocks(showBlocks),
      m_hideEndReason(hideEndReason),
      m_openers(openers) {
    setObjectName(QStringLiteral("execution-completed-timeline"));
    setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_row = new ExecutionProcessRow(QString(), this);
    m_row->setObjectName(QStringLiteral("execution-summary-row"));
    column->addWidget(m_row);
    // The fold takes a builder instead of a finished widget, so buildBody() has to work from the
    // members as they are when it is called.
    m_fold = new ProcessFold(
        false, [this] { return buildBody(); }, this);
    column->addWidget(m_fold);
    refresh();
}

CompletedExecutionTimelineView::~CompletedExecutionTimelineView() = default;

void CompletedExecutionTimelineView::setTimeline(ExecutionTimeline timeline) {
    m_timeline = std::move(timeline);
    refresh();
    // Comes after refresh(), because buildBody() reads the summary that refresh() has just
    // replaced.
    m_fold->rebuild();
}

void CompletedExecutionTimelineView::setExpanded(bool expanded) {
    // A summary without a body cannot be expanded: the request turns into false and, on a closed
    // row, ends at the next line.
    expanded = expanded && m_summary.hasBody();
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_row->setExpanded(m_expanded);
    m_fold->setExpanded(m_expanded);
}

void CompletedExecutionTimelineView::refresh() {
    m_summary = summarizeCompletedTimeline(m_timeline, m_showBlocks, m_hideEndReason);
    m_row->setTitle(m_summary.title);
    m_row->setMeta(m_summary.meta);
    m_row->setColor(m_summary.abnormal ? ExecutionProcessRow::ColorFn([] { return KeltoColors::inkMuted(); })
                                       : nullptr);
    if (m_summary.dot == Dot::none)
        m_row->setLeading(nullptr);
    else
        m_row->setLeading(new ExecutionStatusDot(m_summary.dot == Dot::warningRed ? warningRed : warningAmber));
    const bool body = m_summary.hasBody();
    // New data may have lost its body while the row was open, so the flag is reset before row and
    // fold receive it.
    if (!body) m_expanded = false;
    // An empty optional, unlike false, tells the row that there is no fold state to show; the tap
    // handler is removed along with it.
    m_row->setExpanded(body ? std::optional<bool>(m_expanded) : std::nullopt);
    m_row->setOnTap(body ? std::function<void()>([this] { setExpanded(!m_expanded); }) : std::function<void()>());
    m_fold->setExpanded(m_expanded);
}

QWidget* CompletedExecutionTimelineView::buildBody() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Grows but does not shrink, and the states go by block position. If a timeline goes from
    // three blocks to two and back to three, the third block gets its earlier state again.
    m_blockStates.resize(std::max<std::size_t>(m_blockStates.size(), std::size_t(m_summary.blocks.size())));
    for (qsizetype i = 0; i < m_summary.blocks.size(); ++i) {
        ExecutionBlockInputs inputs;
        inputs.entries = m_summary.blocks[i];
        inputs.quietCommentary = true;
        inputs.bypassedIds = m_summary.bypassedIds;
        inputs.openers = m_openers;
        auto& state = m_blockStates[std::size_t(i)];
        if (!state) state = std::make_shared<ExecutionBlockState>();
        layout->addWidget(new ExecutionBlockView(std::move(inputs), state, column));
        layout->addSpacing(2);
    }
    layout->addWidget(new ExecutionRunDetails(m_timeline, column));
    return new ProcessRail(column);
}

QList<ExecutionBlockView*> CompletedExecutionTimelineView::blockViews() const {
    // There may be no content yet, which gives an empty list. The search is recursive because the
    // blocks sit in a column inside the rail.
    QWidget* content = m_fold->content();
    return content ? content->findChildren<ExecutionBlockView*>(QString(), Qt::FindChildrenRecursively)
                   : QList<ExecutionBlockView*>();
}

}  // namespace kelto
