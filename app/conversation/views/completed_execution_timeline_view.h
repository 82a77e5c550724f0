#pragma once

// A finished run folded into one summary row: what was done and how long it
// took, what needs attention or was bypassed, how it ended. Unfolding it
// shows the run's display blocks (quiet) and its detail lines.

#include <QList>
#include <QWidget>

#include <memory>

#include "app/conversation/execution_run_texts.h"
#include "app/runtime/execution_timeline.h"

namespace kelto {

class ConversationOpeners;
class ExecutionBlockView;
class ExecutionProcessRow;
class ProcessFold;
struct ExecutionBlockState;

class CompletedExecutionTimelineView : public QWidget {
    Q_OBJECT
public:
    CompletedExecutionTimelineView(ExecutionTimeline timeline, bool showBlocks, bool hideEndReason,
                                   ConversationOpeners* openers = nullptr, QWidget* parent = nullptr);
    ~CompletedExecutionTimelineView() override;

    void setTimeline(ExecutionTimeline timeline);
    const CompletedTimelineSummary& summary() const { return m_summary; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    ExecutionProcessRow* row() const { return m_row; }
    ProcessFold* fold() const { return m_fold; }
    // The blocks shown while unfolded.
    QList<ExecutionBlockView*> blockViews() const;

private:
    void refresh();
    QWidget* buildBody();

    ExecutionTimeline m_timeline;
    bool m_showBlocks;
    bool m_hideEndReason;
    ConversationOpeners* m_openers;
    CompletedTimelineSummary m_summary;
    bool m_expanded = false;
    ExecutionProcessRow* m_row;
    ProcessFold* m_fold;
    std::vector<std::shared_ptr<ExecutionBlockState>> m_blockStates;
};

}  // namespace kelto
