#pragma once

// One conversation turn: a submitted input is queued, answers an open
// clarification or starts a run; the turn appends the user message and the
// running state, checks the account's model access, prepares and performs
// one run of the agent runtime and, when it ends, writes the answer, saves,
// refreshes billing and sends the next queued input. Stopping a run and its
// forced abort belong here too. Several conversations may run at once, one
// run each; every step after a wait checks that the shell is mounted, the
// account generation and the run token are still the ones it began with.

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <QCoroTask>

#include "app/shell/queued_chat_input.h"
#include "app/ui/chat_message.h"
#include "app/ui/service_notice.h"
#include "engine/json.h"

namespace kelto {

class ConversationQueue;
class ShellAnswerStream;
class ShellRuntimeEvents;
class ShellTimelines;
class ShellTurnContext;

struct SubmitRequest {
    bool interrupt = false;
    std::optional<QueuedChatInput> queuedInput;
    std::optional<QString> resumeTaskId;
    std::optional<QString> targetProjectId;
    std::optional<QString> workspaceMessage;
};

// What `runVornRuntime` is given of a started turn.
struct TurnRun {
    QString runPrompt;
    QString projectId;
    QList<AttachmentItem> attachments;
    AgentExecutionMode executionMode = AgentExecutionMode::autoMode;
    bool pursuitGoal = false;
    std::optional<QString> resumeTaskId;
    qint64 runToken = 0;
    QList<ComposerSkill> skills;
    QueuedChatInput input;
    QString promptText;
};

class ShellTurn : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInterruptionPreamble =
        "用户在任务进行中插话。请结合当前对话继续完成原任务，并优先遵循新增要求。上次执行已被中断；"
        "涉及可能已产生副作用的操作，先核对现状，再决定后续步骤。";

    ShellTurn(ShellTurnContext& context, ShellTimelines& timelines, ShellAnswerStream& answers,
              ShellRuntimeEvents& events, ConversationQueue& queue, QObject* parent = nullptr);

    QCoro::Task<void> submitInput(SubmitRequest request = {});
    // None when the account may use the model service, else the text to show.
    QCoro::Task<std::optional<QString>> prepareInteractiveModelRequest();
    void showMessageGatewayUnavailableDialog(const QString& message);
    // The run's final text, or the refusal text when no run was started.
    QCoro::Task<std::optional<QString>> runVornRuntime(TurnRun run);
    QString scopedRuntimeSession(const QString& projectId) const;
    Json topicMemoryPrompt() const;

    QCoro::Task<void> cancelActiveRun(bool forInterruption = false,
                                      std::optional<QString> targetProjectId = std::nullopt);
    QCoro::Task<void> forceAbortIfProjectStillRunning(QString projectId);

    void showComposerNotice(const QString& message, const QString& title, KeltoNoticeTone tone = KeltoNoticeTone::info);
    QList<ChatMessage> activeMessages() const;
    // The composer shows the run indicator and stop for the active conversation.
    bool activeShellRunning() const;

private:
    void cancelledEnding(const QString& projectId);
    void normalEnding(const QString& projectId, const QString& result, const QString& promptText, qint64 startMicros);

    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    ShellAnswerStream& m_answers;
    ShellRuntimeEvents& m_events;
    ConversationQueue& m_queue;
};

}  // namespace kelto
