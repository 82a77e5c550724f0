/*
 * Acts on a message by its index in the active transcript, working on a copy of the list so that
 * positions hold while the original is changed. Retry and edit both cut the transcript back to
 * just before a prompt and put that prompt into the composer with its attachments and skills;
 * retry then submits it, while edit leaves it to the user. Feedback gathers its facts before
 * opening a dialog and hands them to an outbox, which may deliver them at once or keep them. The
 * copying actions only pass trimmed text to a callback.
 */
#include "app/shell/shell_message_actions.h"

#include <QFileInfo>
#include <QPointer>

#include <exception>

#include "app/accounts/account_storage_identity.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Either sign is enough: a message with the user's author label counts even if its kind says
// otherwise.
bool isUserMessage(const ChatMessage& message) {
    return message.kind == ChatMessageKind::user || message.author == QStringLiteral("你");
}

}  // namespace

ShellMessageActions::ShellMessageActions(ShellTurnContext& context, ConversationNeighbours neighbours,
                                         std::function<void(const QString&)> copyText, QObject* parent)
    : QObject(parent), m_context(context), m_neighbours(std::move(neighbours)), m_copyText(std::move(copyText)) {}

// Until this is called, retry does nothing, feedback is stored without a notice, and edit skips
// its check for a running queue.
void ShellMessageActions::setTurn(ShellTurn* turn, ConversationQueue* queue) {
    m_turn = turn;
    m_queue = queue;
}

// Replays the prompt behind an answer. In a transcript of prompt, answer, prompt, answer, retrying
// index 3 finds the prompt at 2, keeps messages 0 and 1, and submits that prompt again. It is
// refused while the conversation is running.
QCoro::Task<void> ShellMessageActions::retryAssistantAnswer(int index) {
    ShellConversations& conversations = m_context.conversations;
    const QString id = conversations.activeProjectId;
    if (conversations.running.contains(id) || !m_turn) co_return;
    const QList<ChatMessage> messages = conversations.messages.value(id);
    if (index < 0 || index >= messages.size()) co_return;
    // Taken from the answer before the transcript is cut, so that the new submission can resume
    // the same task.
    const std::optional<QString> taskId = messages.at(index).taskId;
    int userIndex = -1;
    for (int i = index - 1; i >= 0; --i) {
        if (isUserMessage(messages.at(i))) {
            userIndex = i;
            break;
        }
    }
    // An answer with no prompt before it cannot be replayed, and nothing has been changed up to
    // this point.
    if (userIndex < 0) co_return;
    const ChatMessage prompt = messages.at(userIndex);
    ShellTurnRecords& records = m_context.records;
    m_context.stateChange([&] {
        // The prompt is removed along with its answer, because it is about to be sent again from
        // the composer.
        conversations.messagesForProject(id) = messages.mid(0, userIndex);
        conversations.composer.setText(prompt.text);
        conversations.composerAttachments = prompt.attachments;
        conversations.chosenSkills.insert(id, prompt.selectedSkills);
        conversations.drafts.insert(id, prompt.text);
        conversations.attachments.insert(id, prompt.attachments);
        // These records belong to the answer just removed; left in place, its streaming and
        // reasoning state would stay attached to the conversation.
        records.answerStreaming.remove(id);
        records.answerStreamIds.remove(id);
        records.thinking.remove(id);
        records.reasoningText.remove(id);
    });
    conversations.persistProjectMessages(id);
    conversations.persistAttachments();
    // The request carries only the task id. The prompt itself has to be in the composer already,
    // so the state change above must come first.
    SubmitRequest request;
    request.resumeTaskId = taskId;
    QCoro::Task<void> submitting = m_turn->submitInput(request);
    co_await submitting;
}

QString ShellMessageActions::previousUserPromptForAssistant(const QString& projectId, int index) const {
    const QList<ChatMessage> messages = m_context.conversations.messages.value(projectId);
    // The start is capped at the last message, so index 10 among four messages begins at 3. An
    // index of 0 or less finds nothing and gives an empty string.
    for (int i = std::min<int>(index - 1, int(messages.size()) - 1); i >= 0; --i) {
        if (isUserMessage(messages.at(i))) return text::trimmed(messages.at(i).text);
    }
    return {};
}

// Blank answers, a missing account and an account without a complete identity all end this before
// the dialog opens.
QCoro::Task<void> ShellMessageActions::feedbackAssistantAnswer(int index) {
    ShellConversations& conversations = m_context.conversations;
    const QString id = conversations.activeProjectId;
    const QList<ChatMessage> messages = conversations.messages.value(id);
    if (!feedbackOffered() || index < 0 || index >= messages.size()) co_return;
    const QString answer = text::trimmed(messages.at(index).text);
    if (answer.isEmpty()) co_return;
    const std::optional<AccountSession> account = m_context.account();
    if (!account) co_return;
    QString key;
    // The storage key is fixed before the dialog, so the record is filed under the account that
    // was active when rating began, even if it changes while the dialog is open.
    try {
        const std::optional<AccountStorageIdentity> identity = m_context.accounts.identityForAccount(account);
        if (!identity) co_return;
        key = identity->key();
    } catch (const std::exception&) {
        co_return;  // no complete identity: no outbox to keep the record
    }
    // Prompt and model are also read before the wait, so they describe the moment the answer was
    // rated.
    const QString prompt = previousUserPromptForAssistant(id, index);
    const QString model = m_context.settings.selectedModel;
    QPointer<ShellMessageActions> self(this);
    QCoro::Task<std::optional<QHash<QString, QString>>> asking = m_neighbours.dialogs->assistantFeedback();
    const std::optional<QHash<QString, QString>> result = co_await asking;
    if (!self || !result || !m_context.mounted()) co_return;
    Json payload = Json::object();
    payload["projectId"] = id.toStdString();
    payload["messageIndex"] = index;
    payload["prompt"] = prompt.toStdString();
    payload["answer"] = answer.toStdString();
    payload["feedbackType"] = result->value(QStringLiteral("type"), QStringLiteral("issue")).toStdString();
    payload["comment"] = result->value(QStringLiteral("comment")).toStdString();
    payload["model"] = model.toStdString();
    // This copy of the shared pointer keeps the outbox alive through both waits, so storing and
    // flushing can finish even if this object is destroyed. Members are touched again only after
    // the guard is checked below.
    const std::shared_ptr<FeedbackOutboxPort> outbox = m_neighbours.feedback;
    QCoro::Task<QString> storing = outbox->enqueue(key, outbox->snapshot(payload));
    const QString file = co_await storing;
    QCoro::Task<void> flushing = outbox->flush();
    co_await flushing;
    if (!self || !m_context.mounted() || !m_turn) co_return;
    // The stored file shows the outcome: if it is gone after the flush, the feedback is reported
    // as sent; if it is still there, as saved for later.
    if (!QFileInfo::exists(file)) {
        m_turn->showComposerNotice(QStringLiteral("感谢反馈，我们会用它改进 Kelto。"), QStringLiteral("反馈已提交"),
                                   KeltoNoticeTone::info);
    } else {
        m_turn->showComposerNotice(QStringLiteral("连接恢复后会自动补交这条反馈。"), QStringLiteral("反馈已保存"),
                                   KeltoNoticeTone::warning);
    }
}

void ShellMessageActions::copyAssistantAnswer(int index) {
    const QList<ChatMessage> messages = m_context.conversations.messages.value(m_context.conversations.activeProjectId);
    if (index < 0 || index >= messages.size()) return;
    const QString t = text::trimmed(messages.at(index).text);
    // A blank message does not reach the callback, so the clipboard keeps what it had.
    if (!t.isEmpty() && m_copyText) m_copyText(t);
}

// Unlike copyAssistantAnswer, which takes a message of any kind, this ignores an index that is not
// a user message.
void ShellMessageActions::copyUserMessage(int index) {
    const QList<ChatMessage> messages = m_context.conversations.messages.value(m_context.conversations.activeProjectId);
    if (index < 0 || index >= messages.size() || !isUserMessage(messages.at(index))) return;
    const QString t = text::trimmed(messages.at(index).text);
    if (!t.isEmpty() && m_copyText) m_copyText(t);
}

// Moves an earlier prompt back into the composer and drops it with everything after it: editing
// index 2 of five messages leaves 0 and 1. Nothing is submitted here.
void ShellMessageActions::editUserMessage(int index) {
    ShellConversations& conversations = m_context.conversations;
    const QString id = conversations.activeProjectId;
    // Cutting the transcript while the queue reports a run would pull messages away from under it.
    if (m_queue && m_queue->activeCliRunning()) return;
    const QList<ChatMessage> messages = conversations.messages.value(id);
    if (index < 0 || index >= messages.size() || !isUserMessage(messages.at(index))) return;
    const ChatMessage message = messages.at(index);
    m_context.stateChange([&] {
        conversations.composer.setText(message.text);
        conversations.composerAttachments = message.attachments;
        conversations.chosenSkills.insert(id, message.selectedSkills);
        conversations.drafts.insert(id, message.text);
        conversations.attachments.insert(id, message.attachments);
        conversations.messagesForProject(id) = messages.mid(0, index);
        const RuntimeUiState runtime = conversations.runtimeViews.contains(id)
                                           ? conversations.runtimeViews.value(id)
                                           : conversations.idleRuntimeForProject(id);
        // The runtime state goes back to idle and the trace is emptied, so the view does not go on
        // showing the progress of turns that were just removed.
        RuntimeUiState::Changes changes;
        changes.route = QStringLiteral("idle");
        changes.status = QStringLiteral("ready");
        changes.taskSummary = S::statusEditing();
        changes.trace = QList<RuntimeTraceItem>{};
        conversations.setRuntimeForProject(id, runtime.copyWith(changes));
    });
    // Saved after the state change, so that the shortened transcript and the restored attachments
    // are what gets written.
    conversations.persistProjectMessages(id);
    conversations.persistAttachments();
}

}  // namespace kelto
