#pragma once

// The shell's side of a run's execution timeline: made at a turn's start,
// fed by its events, kept in the transcript as the last pipeline message
// (written to the store at most once per 500 ms, at once at start and
// finish), finished with the turn's outcome. Also the small helpers around
// it: the trace bounds, the log upload of a finished run, the live context
// estimate and the reasoning level a model allows.

#include <QList>
#include <QString>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/runtime/execution_timeline.h"
#include "app/runtime/runtime_info.h"
#include "app/ui/attachment_item.h"
#include "app/ui/runtime_trace_item.h"

namespace kelto {

class ShellTurnContext;

namespace reasoninglevels {

// The levels offered for `model`: [auto, ultra] without information or a
// catalog entry; "auto" first for automatic models, "ultra" always last.
QList<AppReasoningLevel> forModel(const std::optional<RuntimeInfo>& info, const QString& model);
// `requested` when offered, else the highest offered level at or below it,
// else the first offered.
AppReasoningLevel effective(const QList<AppReasoningLevel>& levels, AppReasoningLevel requested);

}  // namespace reasoninglevels

class ShellTimelines {
public:
    static constexpr qint64 kSyncDebounceMs = 500;
    static constexpr qint64 kFallbackContextWindow = 32000;

    explicit ShellTimelines(ShellTurnContext& context);
    ShellTimelines(const ShellTimelines&) = delete;
    ShellTimelines& operator=(const ShellTimelines&) = delete;

    ExecutionTimeline* timeline(const QString& projectId) const;
    // Milliseconds of the conversation's run stopwatch; none before a start.
    std::optional<qint64> stopwatchMs(const QString& projectId) const;

    // Inside the turn's start state change.
    void startExecutionTimeline(const QString& projectId);
    // The encoded timeline into the last pipeline message; saved now or
    // within 500 ms.
    void syncExecutionTimeline(const QString& projectId, bool saveNow = false);
    void finishExecutionTimeline(const QString& projectId, const QString& outcome, const QString& reason = {});
    // Every pending debounced save written now (quit, dispose, account switch).
    void flushPendingSaves();
    bool hasPendingSave(const QString& projectId) const;

    void queueRuntimeLogSync(const QString& artifactDir, const QString& taskId, const QString& sessionId);
    // Its own state change.
    void updateRealtimeContextUsage(const QString& projectId, bool force = false, bool includeDraft = true);

    qint64 contextWindowForModel(const QString& model) const;
    QList<AppReasoningLevel> reasoningLevelsForModel(const QString& model) const;
    AppReasoningLevel effectiveReasoning(const QString& model, AppReasoningLevel requested) const;
    AppReasoningLevel reasoningForProject(const QString& projectId) const;

    [[nodiscard]] static QList<RuntimeTraceItem> completeRunningTrace(const QList<RuntimeTraceItem>& trace,
                                                                      const QString& status);
    static QString attachmentOnlyPrompt(const QList<AttachmentItem>& attachments);

private:
    void persistMessages(const QString& projectId);

    ShellTurnContext& m_context;
};

}  // namespace kelto
