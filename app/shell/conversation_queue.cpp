/*
 * Holds back chat inputs per conversation and feeds them to the turn one at a time. An input is
 * captured, appended and saved; then it waits, starts the drain loop or is moved to the front to
 * interrupt the run. The drain loop, the pause set and the editing set live in the shared context,
 * and each step that awaits must check afterwards that this object, the mounted shell and the
 * account generation are still the ones it began with. The turn has to be set before anything can
 * be sent; until then inputs stay queued.
 */
#include "app/shell/conversation_queue.h"

#include <QPointer>

#include <algorithm>
#include <exception>

#include "app/runtime/runtime_session_controller.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Entries are found by id because positions shift while a send or an edit dialog is awaited; -1
// means the entry is gone.
qsizetype indexOf(const QList<QueuedChatInput>& queue, const QString& id) {
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue[i].id == id) return i;
    }
    return -1;
}

}  // namespace

ConversationQueue::ConversationQueue(ShellTurnContext& context, ShellTimelines& timelines, QObject* parent)
    : QObject(parent), m_context(context), m_timelines(timelines) {}

// A conversation that is still stopping counts as busy even when it has left the running set, so
// nothing is sent into a run that is being torn down. Without a runtime the two sets alone decide.
bool ConversationQueue::conversationBusy(const QString& projectId) const {
    if (m_context.conversations.running.contains(projectId) || m_context.records.stopping.contains(projectId)) {
        return true;
    }
    RuntimeSessionController* runtime = m_context.runtime();
    return runtime && runtime->isRunningProject(projectId);
}

bool ConversationQueue::activeCliRunning() const { return conversationBusy(m_context.conversations.activeProjectId); }

// Copies the settings by value, so changing the model or the permission mode while the input waits
// does not affect it.
QueuedChatInput ConversationQueue::captureInput(const QString& projectId, const QString& text,
                                                const QList<AttachmentItem>& attachments,
                                                const QList<ComposerSkill>& skills) {
    ShellConversations& conversations = m_context.conversations;
    const ShellSettings& settings = m_context.settings;
    QueuedChatInput input;
    // The number makes the id: 42 gives "queued-42". Later lookups and removals rely on the id
    // alone, so two entries must not share one.
    input.id = QStringLiteral("queued-") + QString::number(m_context.uniqueMicros());
    input.text = text;
    // The folder of a live runtime view wins; the idle runtime's folder serves a conversation that
    // has no view.
    input.workspaceRoot = conversations.runtimeViews.contains(projectId)
                              ? conversations.runtimeViews.value(projectId).workspaceRoot
                              : conversations.idleRuntimeForProject(projectId).workspaceRoot;
    input.model = settings.selectedModel;
    // The project's reasoning choice is resolved against the model captured just above, so the
    // model has to be set first.
    input.reasoning = m_timelines.effectiveReasoning(input.model, m_timelines.reasoningForProject(projectId));
    input.permission = settings.permissionMode;
    input.execution = settings.agentExecutionMode;
    input.terminal = settings.terminalEnabled;
    input.pursuitGoal = m_context.records.pursuitGoal.contains(projectId);
    input.attachments = attachments;
    input.skills = skills;
    return input;
}

void ConversationQueue::enqueueInput(const QString& projectId, const QueuedChatInput& input, bool interrupt) {
    ShellConversations& conversations = m_context.conversations;
    // Appending the input and emptying the composer happen in one state change, so the text is not
    // shown in both places or in neither.
    m_context.stateChange([&] {
        conversations.queuedInputs[projectId].append(input);
        conversations.composer.clear();
        conversations.drafts.insert(projectId, QString());
        // Attachments that the filter retains go back into the composer and into the
        // conversation's saved list, which must stay equal.
        const QList<AttachmentItem> kept = retainedDesktopAttachments(input.attachments);
        conversations.composerAttachments = kept;
        conversations.attachments.insert(projectId, kept);
        conversations.chosenSkills.remove(projectId);
    });
    persistQueuedInputs(projectId);
    conversations.persistAttachments();
    // The entry is already in the queue here, which sendQueuedInputNow needs to find it by id.
    // Without an interruption, a busy or paused conversation simply keeps the entry waiting.
    if (interrupt) {
        sendQueuedInputNow(projectId, input.id);
    } else if (!conversationBusy(projectId) && !conversations.queuePaused.contains(projectId)) {
        detach(drainQueuedInputs(projectId), QStringLiteral("queue drain"));
    }
}

void ConversationQueue::persistQueuedInputs(const QString& projectId) {
    m_context.conversations.persistQueuedInputs(projectId);
}

// The id is taken by value because the coroutine goes on after its caller's reference may have
// ended.
QCoro::Task<void> ConversationQueue::drainQueuedInputs(QString projectId) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    ShellAccountSwitch& accounts = m_context.accounts;
    // Any of these conditions leaves the queue untouched. The draining mark keeps a second loop
    // from sending the same first entry twice.
    if (records.draining.contains(projectId) || conversationBusy(projectId) ||
        conversations.queuePaused.contains(projectId) || records.queueEditing.contains(projectId) ||
        accounts.isSwitching() || accounts.switchFailed() || !m_turn) {
        co_return;
    }
    QPointer<ConversationQueue> self(this);
    const qint64 generation = accounts.generation();
    // Tests the guarded pointer first, since the context is reached through this object and must
    // not be touched once it is destroyed.
    auto current = [self, generation, this] {
        return self && m_context.mounted() && m_context.accounts.generation() == generation;
    };
    // No await lies between the check above and this mark, so another call cannot slip in between
    // them.
    records.draining.insert(projectId);
    try {
        while (current()) {
            // Repeated on each round because the user may have paused, opened an edit or started a
            // run while the last send was awaited.
            if (conversations.queuePaused.contains(projectId) || records.queueEditing.contains(projectId) ||
                conversationBusy(projectId)) {
                break;
            }
            // Works on a copy, as the live list can change during the send.
            const QList<QueuedChatInput> queue = conversations.queuedInputs.value(projectId);
            if (queue.isEmpty()) break;
            const ProjectItem* project = conversations.findProject(projectId);
            if (!project || project->archived) break;
            SubmitRequest request;
            request.queuedInput = queue.first();
            request.targetProjectId = projectId;
            const QString entryId = queue.first().id;
            QCoro::Task<void> sending = m_turn->submitInput(std::move(request));
            co_await sending;
            if (!current()) break;
            // An accepted entry is expected to have left the queue by now. With A and B waiting, A
            // gone lets the next round look at B; A still there pauses the conversation with both
            // kept.
            if (indexOf(conversations.queuedInputs.value(projectId), entryId) >= 0) {
                // Refused: keep it first and stop, so the loop does not spin.
                m_context.stateChange([&] { conversations.queuePaused.insert(projectId); });
                break;
            }
        }
    } catch (const std::exception&) {
        // A failure after an account switch or a teardown must not pause or notify what is shown
        // now.
        if (current()) {
            m_context.stateChange([&] { conversations.queuePaused.insert(projectId); });
            if (m_turn) {
                m_turn->showComposerNotice(QStringLiteral("消息已保留。请检查当前会话后继续发送。"),
                                           QStringLiteral("排队已暂停"));
            }
        }
    }
    // Being mounted is not required, so the mark does not outlast the loop within the same
    // generation. A loop from an earlier generation leaves the marks alone.
    if (self && m_context.accounts.generation() == generation) records.draining.remove(projectId);
}

// Moves the entry to the front and lifts a pause. An idle conversation then drains; a busy one is
// stopped first. An unknown id does nothing.
void ConversationQueue::sendQueuedInputNow(const QString& projectId, const QString& entryId) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    const QList<QueuedChatInput> queue = conversations.queuedInputs.value(projectId);
    const qsizetype index = indexOf(queue, entryId);
    if (index < 0) return;
    const bool busy = conversationBusy(projectId);
    QString goal;
    if (busy) {
        // The interrupted task's prompt is the goal handed to the interruption; the latest user
        // prompt stands in when none is recorded.
        goal = records.activeTaskPrompts.value(projectId);
        if (goal.isEmpty()) goal = m_context.neighbours.titles->latestUserPrompt(projectId);
    }
    // Refers into the local copy of the queue, so it stays valid while the live list is changed
    // below.
    const QueuedChatInput& entry = queue[index];
    const std::optional<QueuedChatInput> active =
        records.activeInputs.contains(projectId) ? std::optional<QueuedChatInput>(records.activeInputs.value(projectId))
                                                 : std::nullopt;
    m_context.stateChange([&] {
        QList<QueuedChatInput>& waiting = conversations.queuedInputs[projectId];
        // Removing before prepending keeps the entry from appearing twice: A, B, C with C chosen
        // becomes C, A, B.
        waiting.removeIf([&entryId](const QueuedChatInput& e) { return e.id == entryId; });
        waiting.prepend(busy ? entry.asInterruption(goal, active) : entry);
        conversations.queuePaused.remove(projectId);
    });
    persistQueuedInputs(projectId);
    if (busy) {
        // The stop's forced-abort step drains once the runtime has exited.
        if (m_turn) detach(m_turn->cancelActiveRun(true, projectId), QStringLiteral("interruption stop"));
    } else {
        detach(drainQueuedInputs(projectId), QStringLiteral("queue drain"));
    }
}

QCoro::Task<void> ConversationQueue::editQueuedInput(QString projectId, QString entryId) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    const QList<QueuedChatInput> queue = conversations.queuedInputs.value(projectId);
    const qsizetype index = indexOf(queue, entryId);
    if (index < 0) co_return;
    QPointer<ConversationQueue> self(this);
    const qint64 generation = m_context.accounts.generation();
    // Holds the drain off while the dialog is open, so the entry is not sent with its old text by
    // a new round.
    m_context.stateChange([&] { records.queueEditing.insert(projectId); });
    std::optional<QString> edited;
    // Without an editor nothing is edited, and the code below still clears the mark.
    if (m_editor) {
        QCoro::Task<std::optional<QString>> editing = m_editor(queue[index].text);
        edited = co_await editing;
    }
    if (!self || !m_context.mounted() || m_context.accounts.generation() != generation) co_return;
    m_context.stateChange([&] {
        QList<QueuedChatInput>& waiting = conversations.queuedInputs[projectId];
        // Looked up again, because the entry may have been sent or removed while the dialog was
        // open.
        const qsizetype at = indexOf(waiting, entryId);
        if (edited && at >= 0) {
            const QString text = text::trimmed(*edited);
            // A blank edit of an entry without attachments would leave nothing to send.
            if (!(text.isEmpty() && waiting[at].attachments.isEmpty())) waiting[at].text = text;
        }
        // Cleared after a cancelled edit too, and before the drain below, which would otherwise
        // return at once.
        records.queueEditing.remove(projectId);
    });
    persistQueuedInputs(projectId);
    QCoro::Task<void> draining = drainQueuedInputs(projectId);
    co_await draining;
}

// An unknown id removes nothing. A pause stays in place even when the last entry goes.
void ConversationQueue::removeQueuedInput(const QString& projectId, const QString& entryId) {
    m_context.stateChange([&] {
        m_context.conversations.queuedInputs[projectId].removeIf(
            [&entryId](const QueuedChatInput& e) { return e.id == entryId; });
    });
    persistQueuedInputs(projectId);
}

void ConversationQueue::resume(const QString& projectId) {
    // The pause has to go first, because the drain returns immediately for a paused conversation.
    m_context.stateChange([&] { m_context.conversations.queuePaused.remove(projectId); });
    detach(drainQueuedInputs(projectId), QStringLiteral("queue drain"));
}

ComposerQueueControls ConversationQueue::activeQueueControls() {
    // The callbacks that capture this id keep acting on the conversation the controls were built
    // for, even after another becomes active.
    const QString id = m_context.conversations.activeProjectId;
    ComposerQueueControls controls;
    setQueuedInputs(controls, m_context.conversations.queuedInputs.value(id));
    controls.paused = m_context.conversations.queuePaused.contains(id);
    QPointer<ConversationQueue> self(this);
    // Names no conversation in its request, unlike the callbacks below. The guarded pointer makes
    // each callback a no-op once the queue is destroyed.
    controls.interrupt = [self] {
        if (!self || !self->m_turn) return;
        SubmitRequest request;
        request.interrupt = true;
        detach(self->m_turn->submitInput(std::move(request)), QStringLiteral("interrupting send"));
    };
    controls.resume = [self, id] {
        if (self) self->resume(id);
    };
    controls.sendNow = [self, id](const QString& entry) {
        if (self) self->sendQueuedInputNow(id, entry);
    };
    controls.edit = [self, id](const QString& entry) {
        if (self) detach(self->editQueuedInput(id, entry), QStringLiteral("queued input edit"));
    };
    controls.remove = [self, id](const QString& entry) {
        if (self) self->removeQueuedInput(id, entry);
    };
    return controls;
}

}  // namespace kelto
