#pragma once

// A run's task plan under the answer: one row per step with its mark; once
// every step is done it folds to "已完成全部 N 项步骤" with "展开".

#include <QWidget>

#include "engine/json.h"

namespace kelto {

class KeltoTextAction;

class InlineTaskPlanCard : public QWidget {
    Q_OBJECT
public:
    explicit InlineTaskPlanCard(Json steps, QWidget* parent = nullptr);

    void setSteps(Json steps);
    bool allCompleted() const;
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString summaryText() const;
    KeltoTextAction* toggle() const { return m_toggle; }

private:
    void rebuild();

    Json m_steps;
    bool m_expanded = false;
    QWidget* m_rows = nullptr;
    KeltoTextAction* m_toggle = nullptr;
};

}  // namespace kelto
