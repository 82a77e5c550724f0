/*
 * Turns each event of a run into changes of the conversation's records and runtime view.
 * applyRuntimeEvent feeds the timeline first, drops the rest for a stopped run, records files, and
 * then hands the event to one branch by its type. Wrapped stream events go on to applyStream and,
 * when no special case fits, to applyGeneralStream, which folds them into trace rows, summary and
 * answer text. Handlers work out their values first and write them inside a state change. File
 * recording runs detached, so its failures are reported to the store and do not hold up the
 * events.
 */
#include "app/shell/shell_runtime_events.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "app/accounts/auth_service.h"
#include "app/accounts/live_billing_refresh.h"
#include "app/conversation/runtime_permission_trace_item.h"
#include "app/conversation/runtime_trace_rows.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/trace_text_rules.h"
#include "app/runtime/permission_approval_state.h"
#include "app/runtime/reasoning_preview.h"
#include "app/shell/shell_answer_stream.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/runtime_artifacts.h"
#include "app/ui/safe_asr_error_message.h"
#include "app/ui/string_table.h"
#include "app/ui/usage_figures.h"
#include "app/ui/workspace_presentation_request.h"
#include "engine/detach.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

constexpr qint64 kFallbackWindow = ShellTimelines::kFallbackContextWindow;

QString typeOf(const Json& event) { return jsonread::textForm(event, "type"); }

// The member's text form; `fallback` when absent or null.
QString textOr(const Json& object, std::string_view key, const QString& fallback) {
    return jsonread::optTextForm(object, key).value_or(fallback);
}

RuntimeTraceItem traceItem(QString id, QString kind, QString title, QString detail, QString status) {
    RuntimeTraceItem item;
    item.id = std::move(id);
    item.kind = std::move(kind);
    item.title = std::move(title);
    item.detail = std::move(detail);
    item.status = std::move(status);
    return item;
}

// An integer read from the value's text; missing or not a number: none.
std::optional<qint64> parsedInteger(const Json& object, std::string_view key) {
    // An absent or null member gives none, which callers can tell apart from a real zero.
    const Json* value = jsonread::present(object, key);
    if (!value) return std::nullopt;
    bool ok = false;
    // Going through text lets a number and a numeric string read alike. Spaces around it are
    // ignored, while text such as "12.5" is not a whole number and gives none.
    const qint64 parsed = text::trimmed(jsonTextForm(*value)).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// The first of two keys that is present, parsed; none when neither parses.
std::optional<qint64> figure(const Json& object, std::string_view first, std::string_view second) {
    // Presence decides, not success: if the first key holds unreadable text, the second is not
    // tried. With window_used "n/a" and used 30 the result is none.
    if (jsonread::present(object, first)) return parsedInteger(object, first);
    return parsedInteger(object, second);
}

bool isTrue(const Json& object, std::string_view key) {
    // Strict on purpose of the type: the string "true" or the number 1 does not count, and asking
    // for the bool is reached only after the type check.
    const Json* value = jsonread::member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Runs detached, so everything is taken by value and the shared pointers keep the sync and the
// store alive until it ends.
QCoro::Task<void> acceptEventFiles(std::shared_ptr<SpaceSyncPort> sync, std::shared_ptr<SpaceStorePort> store,
                                   Json event, QString workspaceRoot, QString projectId) {
    try {
        QCoro::Task<void> accepting =
            sync->acceptEvent(std::move(event), std::move(workspaceRoot), std::move(projectId), std::nullopt);
        co_await accepting;
    } catch (const std::exception& error) {
        // Recording never stops the run's events.
        if (store) store->reportSyncError(errorTextForm(error));
    }
}

QCoro::Task<void> acceptResultFiles(std::shared_ptr<SpaceSyncPort> sync, std::shared_ptr<SpaceStorePort> store,
                                    Json result, QString workspaceRoot, QString projectId,
                                    QList<RuntimeArtifactItem> artifacts) {
    // One try covers the whole sequence. If accepting the result or recording one artifact throws,
    // the remaining artifacts are not recorded and the error is reported once.
    try {
        // The root and the project id are copied here rather than moved, because the loop below
        // uses them again for each artifact.
        QCoro::Task<void> accepting = sync->acceptResult(std::move(result), workspaceRoot, projectId);
        co_await accepting;
        for (const RuntimeArtifactItem& artifact : artifacts) {
            QCoro::Task<void> recording = sync->record(artifact.absolutePath, QStringLiteral("生成的成果"),
                                                       workspaceRoot, projectId, DateTime::now());
            co_await recording;
        }
    } catch (const std::exception& error) {
        if (store) store->reportSyncError(errorTextForm(error));
    }
}

}  // namespace

ShellRuntimeEvents::ShellRuntimeEvents(ShellTurnContext& context, ShellTimelines& timelines, ShellAnswerStream& answers)
    : m_context(context), m_timelines(timelines), m_answers(answers) {}

void ShellRuntimeEvents::recordEventFiles(const QString& projectId, const Json& event, const QString& workspaceRoot) {
    std::shared_ptr<SpaceSyncPort> sync = m_context.accounts.spaceSync();
    // Without a file-space sync there is nothing to record.
    if (!sync) return;
    // The event is copied into the coroutine, so the caller's reference need not outlive this
    // call.
    detach(acceptEventFiles(std::move(sync), m_context.accounts.spaceStore(), event, workspaceRoot, projectId),
           QStringLiteral("file-space recording"));
}

// The order of the steps matters: timeline, stop check, file recording, approvals, safety review,
// then the branches by type. The first branch that matches ends the call.
void ShellRuntimeEvents::applyRuntimeEvent(const QString& projectId, const Json& event) {
    if (!m_context.mounted() || !event.is_object()) return;
    ShellTurnRecords& records = m_context.records;
    ShellConversations& conversations = m_context.conversations;
    // Can be null; the branches below then work on the runtime view alone.
    ExecutionTimeline* timeline = m_timelines.timeline(projectId);
    const QString type = typeOf(event);
    // A "stream" event wraps the real one in its "event" member. For other types, or when that
    // member is not an object, inner stays null.
    const Json* streamed = type == QLatin1String("stream") ? jsonread::member(event, "event") : nullptr;
    const Json* inner = streamed && streamed->is_object() ? streamed : nullptr;

    if (inner) {
        const QString innerType = typeOf(*inner);
        // Only events with visible text ask for an answer frame, so a blank delta causes no extra
        // drawing.
        if ((innerType == QLatin1String("message.delta") || innerType == QLatin1String("message.done") ||
             innerType == QLatin1String("message.completed")) &&
            !jsonread::blankTextForm(*inner, "text")) {
            m_answers.schedulePublicAnswerFrame(projectId);
        }
    }

    // A stopped run's last events still reach its timeline, which shows how
    // the run really ended; nothing else sees them.
    bool timelineChanged = false;
    if (timeline) {
        // An answer delta is "accepted" but leaves every entry as it was:
        // re-encoding the whole timeline for it would cost each delta.
        ExecutionTimelineChanges changes;
        // Kept beyond this block: the general stream handler uses it to tell whether the timeline
        // already shows a progress event.
        timelineChanged = timeline->accept(event, &changes) && !changes.isEmpty();
        if (timelineChanged) m_context.stateChange([&] { m_timelines.syncExecutionTimeline(projectId); });
    }

    // A copy, read after the timeline has been synced. The branches below build their new view
    // from it, and the stored one may be replaced meanwhile.
    const auto stored = conversations.runtimeViews.constFind(projectId);
    const RuntimeUiState runtime =
        stored == conversations.runtimeViews.constEnd() ? conversations.idleRuntimeForProject(projectId) : *stored;
    // For an unwrapped event the payload is the event itself. Checks on innerType therefore catch
    // permission results and safety reviews in both forms, while checks on type see only the outer
    // form.
    const Json& payload = inner ? *inner : event;
    const QString innerType = typeOf(payload);

    // After a stop nothing but the timeline sees events.
    if (records.cancelRequested.contains(projectId)) return;

    // Placed after the stop check, so files named by a stopped run's late events are not recorded.
    recordEventFiles(projectId, event, runtime.workspaceRoot);

    // Starts from the copy taken above, so call it once per event. A second call would start from
    // the same old view and lose what the first one wrote.
    auto setRuntime = [&](const RuntimeUiState::Changes& changes) {
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    };

    // Tested before the branches by type, so an event that yields an approval is handled here
    // alone, even when it arrives as a stream event.
    if (const std::optional<PermissionApprovalState> approval = permissionApprovalStateFromEvent(event)) {
        m_context.stateChange([&] {
            // Replaces any earlier approval of this conversation. Answers to the earlier one are
            // then recognised by their different pending id and ignored.
            records.approvals.insert(projectId, *approval);
            const QString target = approval->target.value_or(QString());
            RuntimeUiState::Changes changes;
            changes.status = QStringLiteral("permission_approval_required");
            changes.taskSummary = approval->message;
            // The pending id is part of the row id, so the later result can address this same row.
            // An action "read" with target "/tmp/a" shows as "read → /tmp/a", and without a target
            // just as "read".
            changes.trace = upsertRuntimeTraceItem(
                runtime.trace, traceItem(QStringLiteral("permission-approval-") + approval->pendingId,
                                         QStringLiteral("permission"), QStringLiteral("等待权限确认"),
                                         target.isEmpty() ? approval->action : approval->action + " → " + target,
                                         QStringLiteral("waiting")));
            setRuntime(changes);
        });
        return;
    }

    if (innerType == QLatin1String("permission_resume_result") ||
        innerType == QLatin1String("permission_resume_live")) {
        const QString pendingId = jsonread::textForm(payload, "pending_id");
        const auto current = records.approvals.constFind(projectId);
        // A result for an approval that is gone or was replaced must not change the one now shown.
        if (current == records.approvals.constEnd() || current->pendingId != pendingId) return;
        const PermissionApprovalState updated = applyPermissionResumeEvent(*current, event);
        m_context.stateChange([&] {
            records.approvals.insert(projectId, updated);
            // The presence of an error decides everything below: status, summary, row detail and
            // row status. Without one, an updated status "approved" gives
            // "permission_resume_approved".
            const bool failed = updated.error.has_value();
            RuntimeUiState::Changes changes;
            changes.status = failed ? QStringLiteral("permission_resume_error")
                                    : QStringLiteral("permission_resume_") + updated.status;
            // The error wins over the executed flag, so a step that ran and then failed shows its
            // error.
            changes.taskSummary = failed             ? *updated.error
                                  : updated.executed ? QStringLiteral("已执行审批步骤")
                                                     : QStringLiteral("审批已处理");
            // Uses the same row id as the waiting entry, so the row that asked for the approval
            // can take its result.
            changes.trace = upsertRuntimeTraceItem(
                runtime.trace,
                traceItem(QStringLiteral("permission-approval-") + updated.pendingId, QStringLiteral("permission"),
                          QStringLiteral("权限审批"), failed ? *updated.error : updated.status,
                          failed ? QStringLiteral("failed") : QStringLiteral("completed")));
            setRuntime(changes);
        });
        return;
    }

    // Has to come before the stream branch, or a wrapped review would go through the general
    // handling. Only the trace is changed; status and summary stay.
    if (innerType == QLatin1String("safety_review")) {
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.trace = traceItemsFromRuntimeStream(runtime.trace, payload);
            setRuntime(changes);
        });
        return;
    }

    if (type == QLatin1String("stream")) {
        // A stream event without a usable inner object ends here without touching the view.
        if (inner) applyStream(projectId, *inner, timelineChanged);
        return;
    }

    if (type == QLatin1String("execution_strategy")) {
        // Missing fields read as an automatic request that resolved to a single agent.
        const QString requested = textOr(event, "requested", QStringLiteral("auto"));
        const QString resolved = textOr(event, "resolved", QStringLiteral("single"));
        // An unknown request is labelled as automatic and an unknown resolution as single, but the
        // route keeps the resolved word as received. No request and "cluster" give the summary
        // "自动模式 · Agent 集群".
        const QString requestedLabel = requested == QLatin1String("cluster")  ? QStringLiteral("集群")
                                       : requested == QLatin1String("single") ? QStringLiteral("单线")
                                                                              : QStringLiteral("自动");
        const QString resolvedLabel =
            resolved == QLatin1String("cluster") ? QStringLiteral("Agent 集群") : QStringLiteral("单线 Agent");
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.route = resolved;
            changes.taskSummary = requestedLabel + QStringLiteral("模式 · ") + resolvedLabel;
            changes.trace =
                upsertRuntimeTraceItem(runtime.trace, traceItem(QStringLiteral("execution-strategy-") + projectId,
                                                                QStringLiteral("route"), QStringLiteral("执行编排"),
                                                                requestedLabel + QStringLiteral(" → ") + resolvedLabel,
                                                                QStringLiteral("running")));
            setRuntime(changes);
        });
        return;
    }
    if (type == QLatin1String("permission_request")) {
        applyPermissionRequest(projectId, event);
        return;
    }
    if (type == QLatin1String("clarification_request")) {
        applyClarificationRequest(projectId, event);
        return;
    }
    // The row id ends in "-attached" or "-active", so one goal "g1" can have two rows: one for
    // being attached and one for its progress. Repeated status events for "g1" share the second
    // id.
    if (type == QLatin1String("goal_status") || type == QLatin1String("goal_attached")) {
        const bool attached = type == QLatin1String("goal_attached");
        const QString goalId = textOr(event, "goal_id", QStringLiteral("goal"));
        const QString objective = textOr(event, "objective", QString());
        const QString status = textOr(event, "status", QStringLiteral("active"));
        // The objective is preferred. Without it an attached goal shows its id and a status event
        // shows its status word.
        const QString detail = !objective.isEmpty() ? objective : attached ? goalId : status;
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.trace = upsertRuntimeTraceItem(
                runtime.trace,
                traceItem(QStringLiteral("goal-") + goalId +
                              (attached ? QStringLiteral("-attached") : QStringLiteral("-active")),
                          QStringLiteral("goal"),
                          attached ? QStringLiteral("已挂入追求目标") : QStringLiteral("追求目标"), detail,
                          status == QLatin1String("error") ? QStringLiteral("failed") : QStringLiteral("running")));
            setRuntime(changes);
        });
        return;
    }
    if (type == QLatin1String("runtime_permission_observation")) {
        // The trace length is passed along with the event. When the event yields no row, summary
        // and trace both stay as they are.
        const std::optional<RuntimeTraceItem> item = runtimePermissionTraceItemFromEvent(event, runtime.trace.size());
        if (!item) return;
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.trace = upsertRuntimeTraceItem(runtime.trace, *item);
            changes.taskSummary = item->displayDetail;
            setRuntime(changes);
        });
        return;
    }
    if (type == QLatin1String("account_status")) {
        const Json& service = jsonread::objectOrEmpty(event, "service");
        // Figures for the current window are preferred to the plain ones, as the first key wins in
        // figure().
        const qint64 used = figure(service, "window_used", "used").value_or(0);
        const qint64 quota = figure(service, "window_quota", "quota").value_or(0);
        const std::optional<qint64> given = figure(service, "window_remaining", "remaining");
        // Guards the division below. An account without a quota keeps its old usage text, and no
        // billing refresh is asked for.
        if (quota <= 0) return;
        // A reported remainder is used as given; otherwise it is worked out and kept between 0 and
        // the quota. Quota 200 and used 50 leave 150, and used 260 leaves 0.
        const qint64 remaining = given ? *given : std::clamp<qint64>(quota - used, 0, quota);
        // 150 of 200 gives 75. The clamp is needed because a reported remainder is not limited
        // above: 230 of 200 would give 115 and is shown as 100.
        const qint64 percent =
            std::clamp<qint64>(qint64(std::llround(double(remaining) / double(quota) * 100.0)), 0, 100);
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.usageSummary = m_context.neighbours.panel->formatUsagePercent(percent);
            setRuntime(changes);
        });
        // Asked for once the percentage is shown, so the event's own figures appear without
        // waiting for billing.
        if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->request();
        return;
    }
    if (type == QLatin1String("context_usage")) {
        // A usage member that is not an object is ignored rather than read as zeros, which would
        // reset the context figures.
        if (const Json* usage = jsonread::member(event, "usage"); usage && usage->is_object()) {
            applyContextUsage(projectId, *usage);
        }
        return;
    }
    if (type == QLatin1String("runtime_graph_summary")) {
        const Json* summary = jsonread::member(event, "summary");
        // Without a summary object the previous graph summary stays in the view.
        if (!summary || !summary->is_object()) return;
        m_context.stateChange([&] {
            RuntimeUiState::Changes changes;
            changes.runtimeGraphSummary = RuntimeGraphSummary::fromJson(*summary);
            setRuntime(changes);
        });
        return;
    }
    if (type == QLatin1String("result")) {
        // A result event without an object does not finish the turn here: waiting marks and
        // running rows stay.
        if (const Json* result = jsonread::member(event, "result"); result && result->is_object()) {
            applyResult(projectId, *result);
        }
        return;
    }
    // Unknown types change nothing.
}

// Handles the inner events that need special care with the answer or the reasoning text. The rest
// goes on to applyGeneralStream, which also closes an open thinking segment.
void ShellRuntimeEvents::applyStream(const QString& projectId, const Json& inner, bool timelineChanged) {
    ShellTurnRecords& records = m_context.records;
    const QString innerType = typeOf(inner);
    if (innerType == QLatin1String("task_started")) {
        const QString taskId = jsonread::textForm(inner, "task_id");
        const QString state = jsonread::textForm(inner, "state");
        // Checked before the map is indexed, since indexing would create an empty entry for the
        // conversation.
        if (taskId.isEmpty() && state.isEmpty()) return;
        // Kept for the answer; nothing to redraw.
        QHash<QString, QString>& results = records.turnResults[projectId];
        // Written field by field, so an event with only a state keeps a task id recorded earlier.
        if (!taskId.isEmpty()) results.insert(QStringLiteral("taskId"), taskId);
        if (!state.isEmpty()) results.insert(QStringLiteral("runtimeState"), state);
        return;
    }
    if (innerType == QLatin1String("message.discard")) {
        // The stream id may be absent and is passed on as such, leaving the choice of the answer
        // to discard to the answer stream.
        const std::optional<QString> streamId = jsonread::optTextForm(inner, "stream_id");
        m_context.stateChange([&] { m_answers.discardStreamingAnswer(projectId, streamId); });
        return;
    }
    if (innerType == QLatin1String("reasoning.delta")) {
        // Text left from an ended segment must not lead the next one. The stored text is continued
        // only while a segment is open; otherwise the delta starts from an empty string.
        const QString base = records.thinking.contains(projectId) ? records.reasoningText.value(projectId) : QString();
        const QString text = applyReasoningStreamEvent(base, inner);
        m_context.stateChange([&] { m_answers.upsertStreamingThinking(projectId, text); });
        return;
    }
    if (innerType == QLatin1String("reasoning.done")) {
        // The text is dropped when a timeline exists or when it was only a summary. In the
        // remaining case it stays in the records after the segment is completed.
        const bool dropText =
            m_timelines.timeline(projectId) || jsonread::textForm(inner, "reasoning_kind") == QLatin1String("summary");
        m_context.stateChange([&] {
            // Completed before the text is removed, so the text is still in the records while the
            // segment closes.
            m_answers.completeActiveThinkingSegment(projectId);
            if (dropText) records.reasoningText.remove(projectId);
            m_answers.pulseChatScroll(projectId);
        });
        return;
    }
    applyGeneralStream(projectId, inner, innerType, timelineChanged);
}

// Works in two halves. Text, rows, summary and presentation are worked out first, and then a
// single state change writes them, so the view is not redrawn half-way.
void ShellRuntimeEvents::applyGeneralStream(const QString& projectId, const Json& inner, const QString& innerType,
                                            bool timelineChanged) {
    ShellTurnRecords& records = m_context.records;
    ShellConversations& conversations = m_context.conversations;
    // The agent has started over under the stream id of the answer being shown, so the text so far
    // belongs to the abandoned attempt. The check that an id is recorded keeps an event without an
    // id from matching an answer without one.
    const bool replaced = innerType == QLatin1String("role_started") &&
                          jsonread::textForm(inner, "role") == QLatin1String("SingleAgent") &&
                          records.answerStreamIds.contains(projectId) &&
                          jsonread::textForm(inner, "stream_id") == records.answerStreamIds.value(projectId);

    // Text meant for the answer goes to the answer stream and is kept out of the trace rows, where
    // it would appear twice.
    const bool targetsAnswer = ShellAnswerStream::streamTargetsAnswer(inner);
    const QString answerText = targetsAnswer ? ShellAnswerStream::streamAnswerText(inner) : QString();
    const bool answerLine = innerType == QLatin1String("message.delta") || innerType == QLatin1String("message.done") ||
                            innerType == QLatin1String("role_message");
    const Json* display = jsonread::member(inner, "display");
    // True when the timeline has just taken this progress event. The row fold and the summary are
    // then skipped. If the timeline did not change, the event is treated like an ordinary one and
    // can still produce a row.
    const bool progressDisplay = timelineChanged && !answerLine && display && display->is_object() &&
                                 jsonread::textForm(*display, "target") == QLatin1String("progress");

    // Read again rather than handed over by the caller, so this method can rely on the stored view
    // alone.
    const auto stored = conversations.runtimeViews.constFind(projectId);
    const RuntimeUiState runtime =
        stored == conversations.runtimeViews.constEnd() ? conversations.idleRuntimeForProject(projectId) : *stored;
    // The rows change in place: the view's list is copied only when the
    // fold writes a row, not rebuilt row by row for each event.
    RuntimeTraceRows& rows = records.traceRows[projectId];
    // Other branches write the trace straight into the view. Adopting it first makes the fold
    // continue from those rows instead of from its own older list.
    rows.adopt(runtime.trace);
    if (!targetsAnswer && !progressDisplay) rows.apply(inner);
    // Also set when no row was folded; it then holds the adopted rows, so writing it back changes
    // nothing.
    const QList<RuntimeTraceItem> trace = rows.rows();

    std::optional<QString> summary;
    // The summary is picked in order: the newest row's natural text, then the event's display
    // text, then its "summary" field. If none reads as natural text it stays unset.
    if (!progressDisplay) {
        const QString natural = trace.isEmpty() ? QString() : naturalTraceText(trace.last());
        if (!natural.isEmpty()) {
            summary = natural;
        } else {
            const TraceDisplayCopy copy = runtimeTraceDisplayFromStream(inner);
            const QString displayText = !copy.detail.isEmpty() ? copy.detail : copy.title;
            // Display text that does not read naturally is passed over, and the "summary" field
            // gets its turn.
            if (!displayText.isEmpty() && isNaturalTraceText(displayText)) {
                summary = displayText;
            } else if (const std::optional<QString> given = jsonread::optTextForm(inner, "summary")) {
                const QString cleaned = cleanTraceText(*given);
                if (isNaturalTraceText(cleaned)) summary = cleaned;
            }
        }
    }

    const std::optional<WorkspacePresentationRequest> presentation = WorkspacePresentationRequest::fromStream(inner);
    std::optional<RuntimeArtifactItem> artifact;
    // A presentation may come without a path. It is still kept as pending below, but no artifact
    // is derived from it.
    if (presentation && !presentation->path.isEmpty()) {
        artifact = artifactForChatLink(presentation->path, runtime.workspaceRoot);
    }
    const std::optional<QString> status = jsonread::optTextForm(inner, "status");
    const std::optional<QString> streamId = jsonread::optTextForm(inner, "stream_id");

    m_context.stateChange([&] {
        // Has to come before the new text is added further down, or the discard would take the
        // fresh answer along with the old one.
        if (replaced) m_answers.discardStreamingAnswer(projectId);
        // Any event that reaches this point means the model has moved on from thinking, so the
        // open segment is closed even if no "reasoning.done" arrived.
        if (records.thinking.contains(projectId)) {
            m_answers.completeActiveThinkingSegment(projectId);
            records.reasoningText.remove(projectId);
        }
        if (presentation) {
            // Stored even when the panel stays closed, so the request is not lost for a
            // conversation in the background. A newer request replaces an older one.
            records.pendingPresentations.insert(projectId, *presentation);
            // Only the conversation on screen may open the side panel, and only if the panel
            // allows it. A background run must not disturb what the user is looking at.
            if (projectId == conversations.activeProjectId &&
                m_context.neighbours.panel->sidePanelMayAutoOpen(projectId)) {
                m_context.neighbours.panel->openSidePanel();
            }
        }
        if (artifact) records.previewedArtifacts.insert(projectId, *artifact);
        if (targetsAnswer) m_answers.upsertStreamingAnswer(projectId, answerText, streamId);
        // The answer may have changed the runtime view meanwhile (never here,
        // but read it afresh all the same).
        const RuntimeUiState current = conversations.runtimeViews.value(projectId, runtime);
        RuntimeUiState::Changes changes;
        // Status and summary are optional and are handed on unset when the event gave none.
        changes.status = status;
        changes.taskSummary = summary;
        changes.trace = trace;
        conversations.setRuntimeForProject(projectId, current.copyWith(changes));
        m_answers.pulseChatScroll(projectId);
    });
}

void ShellRuntimeEvents::applyPermissionRequest(const QString& projectId, const Json& event) {
    ShellTurnRecords& records = m_context.records;
    ShellConversations& conversations = m_context.conversations;
    const Json* request = jsonread::member(event, "request");
    // A malformed request still makes the conversation wait for an answer. It is then shown with
    // fallback words and the id "pending", and no prompt text is stored.
    const bool isObject = request && request->is_object();
    const QString action = isObject ? textOr(*request, "action", QStringLiteral("workspace")) : QString();
    const QString target = isObject ? textOr(*request, "target", QString()) : QString();
    const QString id = isObject ? textOr(*request, "id", QStringLiteral("pending")) : QStringLiteral("pending");
    // Used in the title, the summary and the row alike: action "write" and target "/data" read
    // "write → /data".
    const QString step = action + QStringLiteral(" → ") + target;
    m_context.stateChange([&] {
        // The waiting mark opens the prompt and the pending state replaces an earlier decision. An
        // answer through ShellPrompts, or for the mark also the run's result, ends the wait.
        records.permissionWaiting.insert(projectId);
        conversations.permissions.insert(projectId, PermissionState::pending);
        if (isObject) {
            // The handoff is recognised by the exact word, before trimming. It gets its own title
            // and instructions, because the user has to act in the browser rather than grant
            // access.
            const bool handoff = jsonread::textForm(*request, "reason") == QLatin1String("browser_user_handoff");
            const QString reason = text::trimmed(jsonread::textForm(*request, "reason"));
            TurnRequestPrompt prompt;
            prompt.title = handoff ? QStringLiteral("浏览器已交给你") : QStringLiteral("权限请求：") + step;
            // Chosen in order: the handoff instructions, the reason given by the run, then the
            // general text. A reason of spaces only is trimmed to nothing and gets the general
            // text.
            prompt.body = handoff
                              ? QStringLiteral(
                                    "请在已打开的 Kelto 隔离浏览器中完成登录、验证码或人工判断。完成后点击“操作完成，"
                                    "交回 Kelto”，任务会从同一页面继续。")
                          : !reason.isEmpty()
                              ? reason
                              : QStringLiteral(
                                    "Kelto 请求访问受限资源。默认拒绝；你可以允许一次、拒绝，或补充更精确的访问边界。");
            records.permissionPrompts.insert(projectId, prompt);
        }
        const RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                           ? conversations.runtimeViews.value(projectId)
                                           : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        changes.status = QStringLiteral("permission_required");
        changes.taskSummary = isObject ? step : S::waitingPermission();
        // The request id is part of the row id, so two requests with different ids keep separate
        // rows, while those without an id share "permission-pending".
        changes.trace = upsertRuntimeTraceItem(
            runtime.trace,
            traceItem(QStringLiteral("permission-") + id, QStringLiteral("permission"), QStringLiteral("权限请求"),
                      isObject ? step : S::waitingConfirm(), QStringLiteral("waiting")));
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    });
}

void ShellRuntimeEvents::applyClarificationRequest(const QString& projectId, const Json& event) {
    ShellTurnRecords& records = m_context.records;
    ShellConversations& conversations = m_context.conversations;
    const Json* request = jsonread::member(event, "request");
    const bool isObject = request && request->is_object();
    const QString title = S::isEn() ? QStringLiteral("Need more info") : QStringLiteral("需要补充信息");
    // Stands when the request is not an object or when none of the three keys below gives a text.
    QString body = QStringLiteral("Kelto 需要你补充信息后才能继续。");
    if (isObject) {
        // The first key that gives a text wins, so a question is shown even if a reason comes with
        // it.
        for (const char* key : {"question", "reason", "prompt"}) {
            if (const std::optional<QString> text = jsonread::optText(*request, key)) {
                body = *text;
                break;
            }
        }
    }
    const QString id = isObject ? textOr(*request, "id", QStringLiteral("pending")) : QStringLiteral("pending");
    m_context.stateChange([&] {
        // Set even for a malformed request, since the run is waiting either way. The prompt itself
        // is stored only when there was an object to read.
        records.clarificationWaiting.insert(projectId);
        if (isObject) records.clarificationPrompts.insert(projectId, {title, body});
        const RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                           ? conversations.runtimeViews.value(projectId)
                                           : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        changes.status = QStringLiteral("clarification_required");
        // The same text serves as prompt, summary and row detail, so the three cannot disagree.
        changes.taskSummary = body;
        changes.trace = upsertRuntimeTraceItem(
            runtime.trace, traceItem(QStringLiteral("clarification-") + id, QStringLiteral("clarification"), title,
                                     body, QStringLiteral("waiting")));
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    });
}

void ShellRuntimeEvents::applyContextUsage(const QString& projectId, const Json& usage) {
    ShellConversations& conversations = m_context.conversations;
    const RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                       ? conversations.runtimeViews.value(projectId)
                                       : conversations.idleRuntimeForProject(projectId);
    // Both spellings of the keys are accepted. A result of zero or less is treated as no window
    // given.
    const qint64 windowTokens =
        tokenCountFromUsageMap(usage, {QStringLiteral("maxContextTokens"), QStringLiteral("window_tokens")});
    const qint64 estimated =
        tokenCountFromUsageMap(usage, {QStringLiteral("total"), QStringLiteral("estimated_tokens")});
    const bool isEstimated = isTrue(usage, "isEstimated") || isTrue(usage, "is_estimated");
    // The window known for the model, used below only to judge whether a reported fallback figure
    // can be believed.
    const qint64 modelWindow = m_timelines.contextWindowForModel(runtime.runtimeModel);
    // Must end up positive, since the share of the context in use is worked out against it.
    qint64 window = windowTokens > 0 ? windowTokens : kFallbackWindow;
    // An estimate, or the default figure for a model known to be larger,
    // never lowers a larger known window.
    if (runtime.contextWindowTokens > window &&
        (isEstimated || (windowTokens == kFallbackWindow && modelWindow > window))) {
        // With 200000 stored, an estimate that reports 100000 keeps 200000. A measured window
        // other than the fallback figure is taken over even when it is smaller.
        window = runtime.contextWindowTokens;
    }
    // Worked out after the window is settled, so that percentage, text and stored window all refer
    // to the same size.
    const double percent = percentFromUsageMap(usage, estimated, window);
    // Keeps an estimate apart from figures reported by the provider, both in the text and in the
    // stored source.
    const ContextUsageSource source =
        isEstimated ? ContextUsageSource::memorySummary : ContextUsageSource::providerUsage;
    const QString text = contextUsageText(estimated, source, window, percent);
    std::optional<QString> turnTokens;
    // A count that is missing or not a number leaves the turn text unset. Fractions are cut off by
    // the conversion to an integer.
    if (const Json* turn = jsonread::member(usage, "turnTokens"); turn && turn->is_number()) {
        turnTokens = QStringLiteral("本次 ") + formatTokenCount(qint64(turn->get<double>()));
        const Json* pending = jsonread::member(usage, "pendingOutputTokens");
        // Output still being generated is added as a second part only when positive, so a finished
        // turn shows just its total.
        if (pending && pending->is_number() && pending->get<double>() > 0) {
            *turnTokens += QStringLiteral(" · 生成约 ") + formatTokenCount(qint64(pending->get<double>()));
        }
    }
    m_context.stateChange([&] {
        RuntimeUiState::Changes changes;
        changes.contextWindowTokens = window;
        changes.contextEstimatedTokens = estimated;
        changes.contextProgress = percent;
        changes.contextUsageSource = source;
        changes.contextSummary = text;
        changes.turnTokenSummary = turnTokens;
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    });
    // Context use has moved, so the billing figures are likely to have moved too; the refresh is
    // asked for after the view is written.
    if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->request();
}

// Closes the turn: it stores the outcome, files, tokens and billing text, ends the waiting prompts
// and the running rows, and then starts the follow-up work that does not belong in the state
// change.
void ShellRuntimeEvents::applyResult(const QString& projectId, const Json& result) {
    ShellTurnRecords& records = m_context.records;
    ShellConversations& conversations = m_context.conversations;
    const Json& raw = jsonread::objectOrEmpty(result, "raw");
    // Tries both spellings in the result before turning to the raw part. An "artifact_dir" in the
    // result therefore wins over an "artifactDir" in raw. An empty second key is skipped.
    auto read = [&](std::string_view first, std::string_view second) -> std::optional<QString> {
        for (const Json* source : {&result, &raw}) {
            if (auto value = jsonread::optTextForm(*source, first)) return value;
            if (!second.empty()) {
                if (auto value = jsonread::optTextForm(*source, second)) return value;
            }
        }
        return std::nullopt;
    };
    const QString taskId = read("taskId", "task_id").value_or(QString());
    const QString artifactDir = read("artifactDir", "artifact_dir").value_or(QString());
    // Kept optional so that a missing state is left out of the stored results instead of being
    // stored as an empty one.
    const std::optional<QString> state = read("state", {});
    const QString failureCode = read("failureCode", "failure_code").value_or(QString());
    const QString answer = read("answer", {}).value_or(QString());

    QHash<QString, QString> results;
    results.insert(QStringLiteral("taskId"), taskId);
    results.insert(QStringLiteral("artifactDir"), artifactDir);
    if (state) results.insert(QStringLiteral("runtimeState"), *state);
    results.insert(QStringLiteral("failureCode"), failureCode);
    // Replaces the whole entry, including a task id or state kept from "task_started". What the
    // result lacks does not survive from earlier in the turn.
    records.turnResults.insert(projectId, results);

    const QString outcome = runtimeTurnOutcome(state.value_or(QString()), answer, failureCode);
    // Static, because the reference below may be bound to it and has to stay valid to the end of
    // the method.
    static const Json kNoInvocations = Json::array();
    const Json* listed = jsonread::member(raw, "model_invocations");
    const Json& invocations = listed ? *listed : kNoInvocations;
    const std::optional<QString> lastModel = lastModelFromInvocations(invocations);
    const qint64 total = totalTurnTokensFromResult(result);
    qint64 promptTokens = 0;
    // The member may be present without being an array, and walking it backwards only makes sense
    // for a list.
    if (invocations.is_array()) {
        // Looks for the main agent's last positive prompt size, which is the nearest to what the
        // context holds now. With SingleAgent counts 900 and 1500 followed by another role's 4000,
        // the answer is 1500.
        for (auto it = invocations.rbegin(); it != invocations.rend(); ++it) {
            if (jsonread::textForm(*it, "role") != QLatin1String("SingleAgent")) continue;
            const qint64 tokens = invocationTokenValue(*it, kPromptTokenKeys);
            if (tokens > 0) {
                promptTokens = tokens;
                break;
            }
        }
    }
    // Without such an entry, as when other roles did all the work, the largest prompt of the list
    // stands in.
    if (promptTokens <= 0) promptTokens = peakPromptTokensFromInvocations(invocations);

    const RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                       ? conversations.runtimeViews.value(projectId)
                                       : conversations.idleRuntimeForProject(projectId);
    // Made once and used twice, for the file recording and for the view, so both list the same
    // artifacts.
    const QList<RuntimeArtifactItem> artifacts = runtimeArtifactsFromResult(result, runtime.workspaceRoot);
    // Started before the view is updated and not waited for. It receives copies, so later changes
    // to the view do not reach it.
    if (std::shared_ptr<SpaceSyncPort> sync = m_context.accounts.spaceSync()) {
        detach(acceptResultFiles(std::move(sync), m_context.accounts.spaceStore(), result, runtime.workspaceRoot,
                                 projectId, artifacts),
               QStringLiteral("file-space recording"));
    }

    // A total of zero is shown as missing data, not as a turn that cost nothing.
    const QString tokenSummary =
        total > 0 ? QStringLiteral("本次 ") + formatTokenCount(total) : QStringLiteral("本次无 token 数据");
    // Falls back when no window is known, which also keeps the division below away from zero.
    const qint64 window = runtime.contextWindowTokens > 0 ? runtime.contextWindowTokens : kFallbackWindow;
    // May be empty, without an auth service or without billing data; the panel is then given the
    // old usage text to work with.
    const std::optional<KeltoBillingSnapshot> billing =
        m_context.hooks.auth ? m_context.hooks.auth->currentBilling() : std::nullopt;
    WorkbenchPanelPort& panel = *m_context.neighbours.panel;

    m_context.stateChange([&] {
        // A finished run can no longer take an answer, so both kinds of prompt are closed even if
        // the user never replied.
        records.permissionWaiting.remove(projectId);
        records.clarificationWaiting.remove(projectId);
        RuntimeUiState::Changes changes;
        changes.route = jsonread::optTextForm(result, "route");
        changes.status = outcome;
        changes.runtimeModel = lastModel;
        changes.contextWindowTokens = window;
        // Without a prompt count the context figures are not set, rather than being overwritten
        // with zeros.
        if (promptTokens > 0) {
            // 50000 tokens in a window of 200000 give 0.25. The cap holds the bar at full when a
            // prompt exceeds the known window.
            const double progress = std::min(double(promptTokens) / double(window), 1.0);
            changes.contextProgress = progress;
            changes.contextSummary =
                contextUsageText(promptTokens, ContextUsageSource::providerUsage, window, progress);
            changes.contextEstimatedTokens = promptTokens;
            changes.contextUsageSource = ContextUsageSource::providerUsage;
        }
        changes.usageSummary = panel.billingUsageSummary(billing, runtime.usageSummary);
        // Assigned only when billing yields a plan, so a result without one does not replace the
        // plan usage already in the view.
        if (const std::optional<PlanUsage> plan = panel.planUsageFromBilling(billing)) changes.planUsage = plan;
        changes.turnTokenSummary = tokenSummary;
        changes.artifacts = artifacts;
        changes.artifactDir = artifactDir;
        // Rows still marked as running would otherwise stay so after the run; the outcome is
        // passed along to decide how they end.
        changes.trace = ShellTimelines::completeRunningTrace(runtime.trace, outcome);
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
        // Comes after the view is stored, inside the same state change, so the panel and the view
        // are updated together.
        panel.noteAgentChanges(projectId, result, runtime.workspaceRoot);
    });

    // The logs are found through the artifact directory, so without one there is nothing to sync.
    if (!artifactDir.isEmpty()) {
        // Here the raw part is asked first and the result second, the reverse of read() above.
        // With neither, an empty session id is passed.
        const QString sessionId = jsonread::optTextForm(raw, "session_id")
                                      .value_or(jsonread::optTextForm(result, "session_id").value_or(QString()));
        m_timelines.queueRuntimeLogSync(artifactDir, taskId, sessionId);
    }
    ConversationTitlePort& titles = *m_context.neighbours.titles;
    // A title is made only for a conversation that still has its default or a provisional name, so
    // a settled one is left alone. With no user prompt there is nothing to derive it from.
    if (titles.shouldGenerateForDefaultProject(projectId) || conversations.provisionalTitles.contains(projectId)) {
        const QString prompt = titles.latestUserPrompt(projectId);
        if (!prompt.isEmpty()) titles.generateProjectTitle(projectId, prompt);
    }
    if (LiveBillingRefresh* billingRefresh = m_context.liveBilling()) billingRefresh->request();
}

}  // namespace kelto
