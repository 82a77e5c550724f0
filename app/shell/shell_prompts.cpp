/*
 * Reads the open prompts of the active conversation out of the shared turn records and carries the
 * user's answers back to the run. A permission answer is sent first, then one state change updates
 * the records, the timeline and the runtime view together. A live approval is marked as
 * submitting, awaited, and applied only if the same approval and account are still current. Safety
 * warnings are read from the runtime trace and settled there. The pursuit goal is a
 * per-conversation mark, and switching it off also sends a pause command.
 */
#include "app/shell/shell_prompts.h"

#include <QPointer>

#include "app/accounts/account_session.h"
#include "app/runtime/execution_timeline.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Safety rows are recognised by the id prefix, not by their kind, so new safety rows must keep it
// to be shown and settled here.
bool isSafetyItem(const RuntimeTraceItem& item) { return item.id.startsWith(QLatin1String("safety-")); }

bool isPermissionDecision(const QString& decision) {
    return decision == QLatin1String("approve") || decision == QLatin1String("deny") ||
           decision == QLatin1String("provide_context");
}

// Looking up a missing prompt yields an empty one, so this covers both a conversation without a
// prompt and a prompt stored with an empty field.
QString orDefault(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

ShellPrompts::ShellPrompts(ShellTurnContext& context, ShellTimelines& timelines, ShellTurn& turn,
                           ConversationQueue& queue, QObject* parent)
    : QObject(parent), m_context(context), m_timelines(timelines), m_turn(turn), m_queue(queue) {}

// --- getters ---

bool ShellPrompts::activePermissionRequest() const {
    return m_context.records.permissionWaiting.contains(m_context.conversations.activeProjectId);
}

QString ShellPrompts::activeProjectPermissionTitle() const {
    return orDefault(m_context.records.permissionPrompts.value(m_context.conversations.activeProjectId).title,
                     kDefaultPermissionTitle);
}

QString ShellPrompts::activeProjectPermissionBody() const {
    return orDefault(m_context.records.permissionPrompts.value(m_context.conversations.activeProjectId).body,
                     kDefaultPermissionBody);
}

PermissionState ShellPrompts::activeProjectPermissionState() const {
    // A conversation with no recorded answer reads as denied.
    return m_context.conversations.permissions.value(m_context.conversations.activeProjectId, PermissionState::denied);
}

std::optional<PermissionApprovalState> ShellPrompts::activeProjectPermissionApproval() const {
    const auto found = m_context.records.approvals.constFind(m_context.conversations.activeProjectId);
    if (found == m_context.records.approvals.constEnd()) return std::nullopt;
    return *found;
}

bool ShellPrompts::activeClarificationRequest() const {
    return m_context.records.clarificationWaiting.contains(m_context.conversations.activeProjectId);
}

QString ShellPrompts::activeProjectClarificationTitle() const {
    return orDefault(m_context.records.clarificationPrompts.value(m_context.conversations.activeProjectId).title,
                     kDefaultClarificationTitle);
}

QString ShellPrompts::activeProjectClarificationBody() const {
    return orDefault(m_context.records.clarificationPrompts.value(m_context.conversations.activeProjectId).body,
                     kDefaultClarificationBody);
}

std::optional<RuntimeTraceItem> ShellPrompts::activeSafetyWarning() const {
    const QString& id = m_context.conversations.activeProjectId;
    // Once the run is over, its warnings stay in the trace but are no longer offered here.
    if (!m_queue.conversationBusy(id)) return std::nullopt;
    const QList<RuntimeTraceItem>& trace = m_context.conversations.activeRuntime.trace;
    // Walks from the newest row back. With a detailed warning followed by a failure whose detail
    // is blank, the failure is skipped and the older warning is returned.
    for (auto it = trace.crbegin(); it != trace.crend(); ++it) {
        if (!isSafetyItem(*it)) continue;
        if (it->status != QLatin1String("warning") && it->status != QLatin1String("failed")) continue;
        if (text::trimmed(it->detail).isEmpty()) continue;
        return *it;
    }
    return std::nullopt;
}

// --- permission answers ---

void ShellPrompts::respondToPermission(const QString& decision, const std::optional<QString>& context) {
    // Checked before anything is touched, so an unknown word leaves the prompt open.
    if (!isPermissionDecision(decision)) return;
    ShellConversations& conversations = m_context.conversations;
    const QString projectId = conversations.activeProjectId;
    RuntimeSessionController* runtime = m_context.runtime();
    // False both when there is no runtime and when the runtime reports that the answer was not
    // delivered. The state change below depends on this, so the answer has to go out first.
    const bool written = runtime && runtime->respondToPermission(decision, projectId, context);
    m_context.stateChange([&] {
        m_context.records.permissionWaiting.remove(projectId);
        // Must run before the runtime view is copied further down. Copied earlier, the view would
        // carry the old trace and writing it back would undo the settled warnings.
        settleSafetyWarnings(projectId);
        // An answer the run never got allowed nothing.
        const bool allowed = written && decision == QLatin1String("approve");
        // Only a delivered "approve" allows. "provide_context" counts as denied here, since the
        // run is asked to go another way.
        conversations.permissions.insert(projectId, allowed ? PermissionState::allowed : PermissionState::denied);
        if (ExecutionTimeline* timeline = m_timelines.timeline(projectId)) {
            Json event = Json::object();
            event["type"] = "permission_response";
            // The timeline shows what took effect: an "approve" that was not delivered is entered
            // as "deny", matching the denied state stored above.
            event["action"] = (written ? decision : QStringLiteral("deny")).toStdString();
            timeline->accept(event);
            m_timelines.syncExecutionTimeline(projectId);
        }
        // An undelivered answer leaves the run's status alone, as the run has not moved on.
        if (!written) return;
        const RuntimeUiState runtimeState = conversations.runtimeViews.contains(projectId)
                                                ? conversations.runtimeViews.value(projectId)
                                                : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        changes.status = decision == QLatin1String("approve") ? QStringLiteral("permission_approved")
                                                              : QStringLiteral("permission_denied");
        if (decision == QLatin1String("provide_context")) changes.taskSummary = S::permissionProvided();
        conversations.setRuntimeForProject(projectId, runtimeState.copyWith(changes));
    });
}

void ShellPrompts::provideContextFromComposer() {
    ShellConversations& conversations = m_context.conversations;
    // Whitespace alone counts as empty, so the run is sent the built-in context instead of a blank
    // one.
    const QString typed = text::trimmed(conversations.composer.text());
    respondToPermission(QStringLiteral("provide_context"),
                        typed.isEmpty() ? QString::fromUtf8(kDefaultPermissionContext) : typed);
    // Cleared after the answer, because the text is read from the composer first.
    m_context.stateChange([&] { conversations.composer.clear(); });
}

// Both arguments are taken by value: the coroutine outlives the caller's strings, and the project
// id is needed again after the wait.
QCoro::Task<void> ShellPrompts::submitPermissionApprovalDecision(QString projectId, QString decision) {
    ShellTurnRecords& records = m_context.records;
    const auto found = records.approvals.constFind(projectId);
    // One answer per approval. A second click while the first is under way, or after the approval
    // is resolved, ends here.
    if (found == records.approvals.constEnd() || found->submitting || found->resolved) co_return;
    // The insert below replaces the stored state, and the hash may change
    // while the resume is awaited: a copy, not a reference.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): see above
    const PermissionApprovalState approval = *found;
    PermissionApprovalState::Changes submitting;
    submitting.submitting = true;
    // Stored before the wait, so that a second call meets the guard above.
    m_context.stateChange([&] { records.approvals.insert(projectId, approval.copyWith(submitting)); });

    // Remembered now to be compared after the wait. An account switch in between changes the owner
    // of these records.
    const qint64 generation = m_context.accounts.generation();
    QPointer<ShellPrompts> self(this);
    // Without a runtime this value stays and goes through the same apply step as a real answer.
    PermissionLiveResumeResult result = PermissionLiveResumeResult::unavailable();
    if (RuntimeSessionController* runtime = m_context.runtime()) {
        QCoro::Task<PermissionLiveResumeResult> resuming = runtime->submitLivePermissionResume(
            projectId, approval.pendingId, approval.taskId, approval.requestId, decision,
            QStringLiteral("GUI approval card selected ") + decision + QLatin1Char('.'));
        result = co_await resuming;
    }
    // The answer belongs to the approval it was sent for, in the account it
    // was sent from.
    if (!self || !m_context.mounted() || m_context.accounts.isSwitching() ||
        m_context.accounts.generation() != generation) {
        co_return;
    }
    // Looked up again because the insert and the wait may have invalidated the first iterator. If
    // a newer approval with another pending id has taken the place, the late answer is dropped.
    const auto current = records.approvals.constFind(projectId);
    if (current == records.approvals.constEnd() || current->pendingId != approval.pendingId) co_return;
    const PermissionApprovalState applied = applyPermissionLiveResumeResult(*current, result);
    // Built on the state found after the wait, not on the copy from before it.
    m_context.stateChange([&] { records.approvals.insert(projectId, applied); });
}

// --- safety warnings ---

bool ShellPrompts::settleSafetyWarnings(const QString& projectId) {
    ShellConversations& conversations = m_context.conversations;
    const auto stored = conversations.runtimeViews.constFind(projectId);
    // A conversation without a stored view has no rows to settle, and none is created for it.
    if (stored == conversations.runtimeViews.constEnd() || stored->trace.isEmpty()) return false;
    QList<RuntimeTraceItem> trace = stored->trace;
    bool changed = false;
    for (RuntimeTraceItem& item : trace) {
        // Rows marked "failed" are left as they are, so a failure can still be shown after the
        // user has answered.
        if (!isSafetyItem(item) || item.status != QLatin1String("warning")) continue;
        item = item.copyWith(std::nullopt, QStringLiteral("completed"));
        changed = true;
    }
    // Skips the write when no row changed, so the view is not replaced by an equal one.
    if (!changed) return false;
    RuntimeUiState::Changes changes;
    changes.trace = trace;
    // The iterator is still valid here, since only the copied trace was edited until now.
    conversations.setRuntimeForProject(projectId, stored->copyWith(changes));
    return true;
}

void ShellPrompts::settleSafetyWarningsForProject(const QString& projectId) {
    m_context.stateChange([&] { settleSafetyWarnings(projectId); });
}

void ShellPrompts::stopRunFor(const QString& projectId) {
    // Not awaited: the caller gets control back while the cancellation is still running.
    detach(m_turn.cancelActiveRun(false, projectId), QStringLiteral("safety stop"));
}

bool ShellPrompts::stopping(const QString& projectId) const { return m_context.records.stopping.contains(projectId); }

// --- pursuit goals ---

QCoro::Task<void> ShellPrompts::controlPursuitGoal(QString action, QString projectId, QString reason) {
    const std::optional<AccountSession> account = m_context.account();
    RuntimeSessionController* runtime = m_context.runtime();
    // The command carries the account's credentials, so without a valid session or a runtime
    // nothing is sent.
    if (!account || !account->isValid() || !runtime) co_return;
    RuntimeAccountAccess access;
    access.accessToken = account->accessToken;
    access.apiKey = account->zemtrelApiKey;
    // Set only when configured; otherwise the access keeps its own default address.
    if (!m_context.hooks.apiBaseUrl.isEmpty()) access.baseUrl = m_context.hooks.apiBaseUrl;
    // Nothing of this object is used once the command is under way: the
    // shell may be gone when it answers.
    QCoro::Task<bool> controlling =
        runtime->controlPursuitGoal(m_context.conversations.activeRuntime.workspaceRoot,
                                    m_turn.scopedRuntimeSession(projectId), action, reason, access);
    co_await controlling;
}

void ShellPrompts::setPursuitGoalForProject(const QString& projectId, bool enabled) {
    m_context.stateChange([&] {
        if (enabled)
            m_context.records.pursuitGoal.insert(projectId);
        else
            m_context.records.pursuitGoal.remove(projectId);
    });
    // Enabling only records the mark for later runs. Disabling also pauses the goal, after the
    // mark is gone, and does not wait for the answer.
    if (!enabled) {
        detach(m_context.neighbours.pursuit->controlPursuitGoal(QStringLiteral("pause"), projectId,
                                                                QString::fromUtf8(kPursuitOffReason)),
               QStringLiteral("pursuit goal pause"));
    }
}

bool ShellPrompts::pursuitGoalEnabled(const QString& projectId) const {
    return m_context.records.pursuitGoal.contains(projectId);
}

}  // namespace kelto
