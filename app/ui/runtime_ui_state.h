#pragma once

// What the interface shows of one conversation's agent runtime.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/ui/plan_usage.h"
#include "app/ui/runtime_artifact_item.h"
#include "app/ui/runtime_trace_item.h"
#include "engine/json.h"

namespace kelto {

enum class ContextUsageSource { none, localRealtime, memorySummary, providerUsage };

// The latest summary of the runtime's execution graph; only kept.
struct RuntimeGraphSummary {
    struct LoopExit {
        QString reason;
        qint64 count = 0;
        friend bool operator==(const LoopExit&, const LoopExit&) = default;
    };
    QList<LoopExit> loopExitReasons;
    QString statePath;
    QStringList warnings;
    qint64 planDagIssueCount = 0;
    qint64 subtaskTransitionCount = 0;

    // From a "runtime_graph_summary" event's map; never fails on content.
    static RuntimeGraphSummary fromJson(const Json& map);

    friend bool operator==(const RuntimeGraphSummary&, const RuntimeGraphSummary&) = default;
};

struct RuntimeUiState {
    QString route = QStringLiteral("idle");
    QString taskSummary = QStringLiteral("待命");
    QString contextSummary = QStringLiteral("尚无上下文数据");
    double storedContextProgress = 0.0;  // used while no token figures are known
    qint64 contextWindowTokens = 32000;
    qint64 contextEstimatedTokens = 0;
    ContextUsageSource contextUsageSource = ContextUsageSource::none;
    Json contextLayers = Json::object();
    QString usageSummary = QStringLiteral("用量待返回");
    std::optional<PlanUsage> planUsage;
    QString turnTokenSummary;
    QString workspaceRoot;
    QString runtimeModel = QStringLiteral("auto");
    QString status = QStringLiteral("ready");
    QList<RuntimeTraceItem> trace;
    QList<RuntimeArtifactItem> artifacts;
    QString artifactDir;
    std::optional<RuntimeGraphSummary> runtimeGraphSummary;

    // The state of a new conversation ("Idle" as task summary in English).
    static RuntimeUiState initial(const QString& defaultWorkspaceRoot);

    // Estimated ÷ window when both are known, else the stored fill; 0..1.
    double contextProgress() const;

    // Every argument absent keeps the old value; nothing is cleared this way.
    struct Changes {
        std::optional<QString> route, taskSummary, contextSummary;
        std::optional<double> contextProgress;
        std::optional<qint64> contextWindowTokens, contextEstimatedTokens;
        std::optional<ContextUsageSource> contextUsageSource;
        std::optional<Json> contextLayers;
        std::optional<QString> usageSummary;
        std::optional<PlanUsage> planUsage;
        std::optional<QString> turnTokenSummary, workspaceRoot, runtimeModel, status;
        std::optional<QList<RuntimeTraceItem>> trace;
        std::optional<QList<RuntimeArtifactItem>> artifacts;
        std::optional<QString> artifactDir;
        std::optional<RuntimeGraphSummary> runtimeGraphSummary;
    };
    RuntimeUiState copyWith(const Changes& changes) const;

    friend bool operator==(const RuntimeUiState&, const RuntimeUiState&) = default;
};

}  // namespace kelto
