#pragma once

// The context panel's block on how full the conversation's context window
// is: the headline figure, the segmented bar by what fills the window, its
// legend, the space left and, when the account reports it, the plan's usage
// windows with their reset times.

#include <QWidget>

#include <optional>

#include "app/ui/context_usage_figures.h"
#include "app/ui/plan_usage.h"
#include "app/ui/runtime_ui_state.h"
#include "engine/json.h"

namespace kelto {

class PlanUsageWindowRow;
class UsageBar;

struct ContextUsageInputs {
    double progress = 0;  // RuntimeUiState::contextProgress
    ContextUsageSource source = ContextUsageSource::none;
    qint64 used = 0;
    qint64 window = 0;
    Json layers = Json::object();  // RuntimeUiState::contextLayers
    std::optional<PlanUsage> plan;
};

class ContextUsageSummary : public QWidget {
    Q_OBJECT
public:
    explicit ContextUsageSummary(ContextUsageInputs inputs, QWidget* parent = nullptr);

    void setInputs(ContextUsageInputs inputs);
    const ContextUsageInputs& inputs() const { return m_inputs; }
    const ContextUsageFigures& figures() const { return m_figures; }

    // "<used> / <window>", or "暂无用量" / "No usage yet".
    QString valueText() const;
    // Empty without usage.
    QString percentText() const;
    QColor percentColor() const;
    // "<label> <tokens>" per layer, in order.
    QStringList legendTexts() const;
    QString detailText() const;

    UsageBar* bar() const { return m_bar; }
    QList<PlanUsageWindowRow*> planRows() const { return m_planRows; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    ContextUsageInputs m_inputs;
    ContextUsageFigures m_figures;
    UsageBar* m_bar = nullptr;
    QList<PlanUsageWindowRow*> m_planRows;
};

}  // namespace kelto
