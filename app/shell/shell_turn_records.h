#pragma once

// The per-conversation state of turns, keyed by conversation id: what runs,
// what stops, the streamed answer and reasoning, the execution timelines,
// the queue's loops and the open requests. Plain fields; the turn, the
// event application, the answer stream, the timelines and the queue change
// them inside the shell's state changes. The local-state reset clears it
// all (`clear`), timers included.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "app/conversation/process_stream_entry.h"
#include "app/conversation/runtime_trace_rows.h"
#include "app/runtime/execution_timeline.h"
#include "app/runtime/permission_approval_state.h"
#include "app/runtime/workspace_run_scope.h"
#include "app/shell/queued_chat_input.h"
#include "app/ui/runtime_artifact_item.h"
#include "app/ui/workspace_presentation_request.h"
#include "engine/clock.h"

namespace kelto {

// The title and body of an open permission or clarification prompt.
struct TurnRequestPrompt {
    QString title;
    QString body;
};

struct ShellTurnRecords {
    // The turn.
    QSet<QString> shellRunning;     // the composer shows the run indicator and stop
    QSet<QString> stopping;         // stop asked, exit not yet seen
    QSet<QString> cancelRequested;  // the user stopped the turn: later events reach only the timeline
    QSet<QString> pursuitGoal;      // runs carry a pursuit goal
    QHash<QString, qint64> runSequence;
    QHash<QString, qint64> runStartMicros;  // epoch microseconds
    QHash<QString, QueuedChatInput> activeInputs;
    QHash<QString, QString> activeTaskPrompts;
    // "taskId", "artifactDir", "runtimeState", "failureCode" of the run's events.
    QHash<QString, QHash<QString, QString>> turnResults;
    QHash<QString, JorvAuthoringBinding> jorvProfiles;
    QSet<QString> runConfigurationChanged;
    int attachmentsPreparing = 0;

    // Requests the user answers.
    QSet<QString> permissionWaiting;
    QSet<QString> clarificationWaiting;
    QHash<QString, PermissionApprovalState> approvals;
    QHash<QString, TurnRequestPrompt> permissionPrompts;
    QHash<QString, TurnRequestPrompt> clarificationPrompts;
    QSet<QString> voiceListening;
    QHash<QString, WorkspacePresentationRequest> pendingPresentations;
    QHash<QString, RuntimeArtifactItem> previewedArtifacts;

    // The streamed answer and reasoning.
    QSet<QString> answerStreaming;
    QHash<QString, QString> answerStreamIds;
    QSet<QString> thinking;
    QHash<QString, QString> reasoningText;
    QHash<QString, qint64> thinkingStartMicros;
    QHash<QString, qint64> thinkingUpdateMicros;
    QHash<QString, qint64> thinkingSeconds;
    QHash<QString, QList<ProcessStreamEntry>> processEntries;
    // The stream fold's trace rows with their id index; they take over the
    // runtime view's trace whenever anything else set it.
    QHash<QString, RuntimeTraceRows> traceRows;
    QHash<QString, int> scrollPulses;
    Timer finalAnswerScroll;
    QSet<QString> publicFramesPending;  // timeline run ids

    // Execution timelines.
    QHash<QString, std::shared_ptr<ExecutionTimeline>> timelines;
    std::map<QString, Timer> timelineSyncTimers;
    QHash<QString, qint64> stopwatchStartMicros;  // monotonic microseconds
    QHash<QString, AppReasoningLevel> reasoningLevels;

    // The queue.
    QSet<QString> draining;
    QSet<QString> queueEditing;

    void clear() { *this = ShellTurnRecords(); }
};

}  // namespace kelto
