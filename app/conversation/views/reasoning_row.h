#pragma once

// The model's free-form reasoning as one foldable row: "Thought" / "已思考"
// ("Thinking" / "思考" while it streams, with a running clock from its
// start), unfolding the text on a rail. A new start time or the end of the
// stream folds it again.

#include <QWidget>

#include <optional>

#include "app/conversation/views/thinking_process_text.h"

namespace kelto {

class ExecutionProcessRow;
class ProcessFold;

class ReasoningRow : public QWidget {
    Q_OBJECT
public:
    // `startedAtMs`: milliseconds since the epoch.
    ReasoningRow(const QString& text, std::optional<qint64> startedAtMs, bool live, QWidget* parent = nullptr);

    void setReasoning(const QString& text, std::optional<qint64> startedAtMs, bool live);
    const QString& text() const { return m_text; }
    bool isLive() const { return m_live; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Null while the text is blank (the row draws nothing).
    ExecutionProcessRow* toggleRow() const { return m_row; }
    ProcessFold* fold() const { return m_fold; }
    // The text widget on the rail while unfolded, else null.
    QWidget* body() const;

private:
    void refresh();

    QString m_text;
    std::optional<qint64> m_startedAt;
    bool m_live;
    bool m_expanded = false;
    ExecutionProcessRow* m_row = nullptr;
    ProcessFold* m_fold = nullptr;
};

// The reasoning row in the process stream's thinking lines.
class TimelineReasoningRowView final : public QWidget, public ReasoningRowView {
    Q_OBJECT
public:
    explicit TimelineReasoningRowView(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }
    void setReasoning(const QString& text, const std::optional<QDateTime>& startedAt, bool inProgress) override;
    ReasoningRow* row() const { return m_row; }

private:
    ReasoningRow* m_row;
};

// Makes the process stream's thinking lines use the timeline's reasoning row.
void installTimelineReasoningRow();

}  // namespace kelto
