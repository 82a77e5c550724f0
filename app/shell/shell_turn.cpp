/*
 * Takes one message from the composer, the queue or a workspace through a whole run: checks,
 * start, model request, runtime call and ending. submitInput drives it, runVornRuntime prepares
 * the bindings and awaits the runtime, and normalEnding or cancelledEnding closes the turn. These
 * coroutines share the context's records, and other code can change them at each co_await, so they
 * compare the account generation, and around the run also the conversation's run token, before
 * touching state again. A stop works through a marker: cancelActiveRun sets cancelRequested, and
 * the suspended submitInput consumes it and ends the turn as cancelled.
 */
#include "app/shell/shell_turn.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>

#include "app/accounts/account_error_messages.h"
#include "app/accounts/auth_exception.h"
#include "app/accounts/auth_service.h"
#include "app/accounts/live_billing_refresh.h"
#include "app/accounts/project_titles.h"
#include "app/accounts/storage_paths.h"
#include "app/conversation/process_stream_entry.h"
#include "app/conversation/trace_text_rules.h"
#include "app/conversation/untold_picks.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/shell_answer_stream.h"
#include "app/shell/shell_runtime_events.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/attachment_payload.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/text.h"
#include "engine/worker.h"

namespace kelto {

namespace {

// Doubles as a marker: submitInput puts it in turnTokenSummary, and the endings compare against it
// to tell whether a real token count replaced it during the run.
const QString kTokensCounting = QStringLiteral("本次 token 统计中");

// "cancelled" is left out on purpose of the callers: normalEnding gives a reason to the timeline
// for failed outcomes alone, and adds "cancelled" itself where the answer is flagged.
bool isFailedOutcome(const QString& outcome) {
    return outcome == QLatin1String("failed") || outcome == QLatin1String("interrupted") ||
           outcome == QLatin1String("quota_exhausted");
}

// Takes its arguments by value so that they live in the coroutine's own frame, whatever becomes of
// the callback that started it. The turn pointer is tested before context is dereferenced.
// Example: once turn 5 has stored its token, a late event carrying token 4 is dropped here.
QCoro::Task<void> deliverRunEvent(QPointer<ShellTurn> turn, ShellTurnContext* context, ShellRuntimeEvents* events,
                                  QString projectId, qint64 generation, qint64 token, Json event) {
    // Events of an older turn or account change nothing.
    if (!turn || !context->mounted() || context->accounts.generation() != generation ||
        context->records.runSequence.value(projectId) != token) {
        co_return;
    }
    events->applyRuntimeEvent(projectId, event);
}

}  // namespace

ShellTurn::ShellTurn(ShellTurnContext& context, ShellTimelines& timelines, ShellAnswerStream& answers,
                     ShellRuntimeEvents& events, ConversationQueue& queue, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_timelines(timelines),
      m_answers(answers),
      m_events(events),
      m_queue(queue) {}

void ShellTurn::showComposerNotice(const QString& message, const QString& title, KeltoNoticeTone tone) {
    ServiceNoticeData notice;
    notice.title = title;
    notice.message = message;
    notice.tone = tone;
    m_context.neighbours.notices->show(notice);
}

// Gives an empty list, not an error, when the active conversation has no entry yet.
QList<ChatMessage> ShellTurn::activeMessages() const {
    return m_context.conversations.messages.value(m_context.conversations.activeProjectId);
}

bool ShellTurn::activeShellRunning() const {
    return m_context.records.shellRunning.contains(m_context.conversations.activeProjectId);
}

// Builds the runtime's session name from account and conversation, so the same project id under
// two accounts gives two sessions. With no account, or one whose identity is incomplete, project
// "p1" becomes "gui-signed-out-p1".
QString ShellTurn::scopedRuntimeSession(const QString& projectId) const {
    QString key = QStringLiteral("signed-out");
    if (const std::optional<AccountSession> account = m_context.account()) {
        try {
            if (const std::optional<AccountStorageIdentity> identity = m_context.accounts.identityForAccount(account)) {
                key = identity->key();
            }
        } catch (const Failure&) {
            // An account without a complete identity has no storage key.
        }
    }
    return QStringLiteral("gui-") + key + QLatin1Char('-') + projectId;
}

// The switches form a chain, each level needing the one above it. With the raw turn setting on but
// the episode setting off, episodeEnabled and rawTurnEnabled both go out as false. The limits are
// sent whatever the switches say.
Json ShellTurn::topicMemoryPrompt() const {
    const ShellSettings& s = m_context.settings;
    const bool enabled = s.contextMemoryEnhancementEnabled && s.topicMemoryPromptEnabled;
    const bool episodes = enabled && s.topicMemoryEpisodePromptEnabled;
    const bool rawTurns = episodes && s.topicMemoryRawTurnPromptEnabled;
    Json prompt = Json::object();
    prompt["enabled"] = enabled;
    prompt["budget"] = 500;
    prompt["maxTopics"] = 2;
    prompt["episodeEnabled"] = episodes;
    prompt["episodeBudget"] = 300;
    prompt["maxEpisodesPerTopic"] = 1;
    prompt["rawTurnEnabled"] = rawTurns;
    prompt["rawTurnBudget"] = 200;
    prompt["maxRawTurnsPerEpisode"] = 2;
    prompt["maxRawTurnEpisodes"] = 2;
    prompt["maxCharsPerRawTurn"] = 240;
    return prompt;
}

// Returns the text to show on failure, or nothing when the request may go ahead. Exceptions from
// the account service end here as text, so submitInput has a single value to test.
QCoro::Task<std::optional<QString>> ShellTurn::prepareInteractiveModelRequest() {
    AuthService* auth = m_context.hooks.auth;
    if (!auth) co_return QStringLiteral("请先登录 ZEMTREL Account。");
    std::optional<QString> error;
    try {
        QCoro::Task<AccountSession> preparing = auth->prepareModelRequest();
        co_await preparing;
    } catch (const AuthException& failure) {
        // The account service's own message is shown as it stands; other exceptions pass through
        // safeAccountErrorMessage first.
        error = failure.message();
    } catch (const std::exception& failure) {
        error = safeAccountErrorMessage(failure);
    }
    co_return error;
}

// Sorts the failure by words found in its text. A message such as "额度已用完" contains "额度", so it
// gets the usage title and the warning tone, while an empty message gets the general title, the
// danger tone and a standard hint.
void ShellTurn::showMessageGatewayUnavailableDialog(const QString& message) {
    const QString text = text::trimmed(message);
    ServiceNoticeData notice;
    notice.title = text.contains(QStringLiteral("额度")) || text.contains(QStringLiteral("用完"))
                       ? QStringLiteral("Kelto 可用量不足")
                       : QStringLiteral("Kelto 服务暂时不可用");
    notice.message = text.contains(QStringLiteral("服务未启用"))
                         ? QStringLiteral("当前账号暂时无法使用 Kelto 服务，请稍后重试或联系管理员。")
                     : text.isEmpty() ? QStringLiteral("请稍后重试，或前往账户中心检查服务状态。")
                                      : text;
    // Derived from the title chosen above, not from the message: "不足" occurs in the usage title
    // alone. Rewording that title would change the tone as well.
    notice.tone = notice.title.contains(QStringLiteral("不足")) ? KeltoNoticeTone::warning : KeltoNoticeTone::danger;
    m_context.neighbours.notices->show(notice);
}

// Runs one submission to its end, so it stays suspended for as long as the run lasts. The early
// returns start no run, and this method empties the composer solely inside its two state changes,
// so a refusal before them does not clear the draft here. A queued input likewise leaves the queue
// in the start state change and not before.
QCoro::Task<void> ShellTurn::submitInput(SubmitRequest request) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    ShellAccountSwitch& accounts = m_context.accounts;
    TurnNeighbours& neighbours = m_context.neighbours;
    // The object can be destroyed while this coroutine is suspended. After an await, self has to
    // be tested before a member is used.
    QPointer<ShellTurn> self(this);

    // A submission is the composer's when it names neither a target conversation nor a queued
    // input. A queued input without a targetProjectId would fall back to the active conversation,
    // so the caller should name the one it belongs to.
    const bool fromComposer = !request.targetProjectId && !request.queuedInput;
    const QString projectId = request.targetProjectId.value_or(conversations.activeProjectId);
    // A workspace message reaches only a Jorv authoring conversation.
    if (!fromComposer && !request.queuedInput && !records.jorvProfiles.contains(projectId)) co_return;
    if (fromComposer) deliverUntoldPicks();
    if (accounts.isSwitching() || accounts.switchFailed()) co_return;
    const qint64 generation = accounts.generation();
    // Tests self first, because the captured this dangles once the object is gone. The generation
    // is the one read above, so a completed account change during an await ends the submission
    // without writing to the new account's state.
    auto dropped = [self, this, generation] {
        return !self || !m_context.mounted() || m_context.accounts.generation() != generation;
    };
    // Concerns the composer alone; a queued input brings its own attachment list.
    if (fromComposer && records.attachmentsPreparing > 0) {
        showComposerNotice(QStringLiteral("转换完成后即可发送，原图不会被修改。"), QStringLiteral("图片正在准备"));
        co_return;
    }

    const QString text = text::trimmed(request.queuedInput ? request.queuedInput->text
                                       : fromComposer      ? conversations.composer.text()
                                                           : request.workspaceMessage.value_or(QString()));
    // A workspace message carries text only, so an empty one ends at the check below.
    const QList<AttachmentItem> attachments = request.queuedInput ? request.queuedInput->attachments
                                              : fromComposer      ? conversations.composerAttachments
                                                                  : QList<AttachmentItem>();
    // Attachments without text are a valid message; promptText later supplies a prompt for them.
    if (text.isEmpty() && attachments.isEmpty()) co_return;

    // A queued input runs in the mode it was captured with, even if the setting has changed since.
    const AgentExecutionMode executionMode =
        request.queuedInput ? request.queuedInput->execution : m_context.settings.agentExecutionMode;
    QList<ComposerSkill> skills;
    if (request.queuedInput) {
        skills = request.queuedInput->skills;
    } else if (fromComposer && !neighbours.office->binding(projectId)) {
        skills = conversations.chosenSkills.value(conversations.activeProjectId);
    }
    // The snapshot the run works from: model, reasoning, permission, terminal and workspace root
    // are read from it later, not from the live settings. For a queued input it is the snapshot
    // already taken when it was queued.
    const QueuedChatInput input =
        request.queuedInput ? *request.queuedInput : m_queue.captureInput(projectId, text, attachments, skills);
    // While the run waits for a clarification, the conversation is still occupied by that run. The
    // answer therefore has to bypass the queue check below, or it would wait behind the very run
    // that needs it.
    const bool answersClarification = records.clarificationWaiting.contains(projectId);

    // A non-empty queue is enough to join it, even when nothing is running, so a new message
    // cannot overtake older ones. Queued inputs skip this test; otherwise one being drained would
    // be put straight back.
    if (fromComposer && !answersClarification &&
        (m_queue.conversationBusy(projectId) || !conversations.queuedInputs.value(projectId).isEmpty())) {
        m_queue.enqueueInput(projectId, input, request.interrupt);
        co_return;
    }

    // Checked after queueing, so a composer message that joins the queue has its skills checked
    // when it is submitted from there.
    if (!skills.isEmpty()) {
        if (answersClarification || executionMode == AgentExecutionMode::cluster ||
            records.jorvProfiles.contains(projectId) || projectId.startsWith(QStringLiteral("plugin-"))) {
            showComposerNotice(QStringLiteral("请移除技能，或在普通对话的自动 / 单 Agent 模式使用。"),
                               QStringLiteral("当前模式无法指定技能"));
            co_return;
        }
        // Owner and composer contents are copied before the await because the user can switch
        // account, change conversation or keep typing while the records load. They are compared
        // again afterwards.
        const std::optional<QString> owner = m_context.hooks.mcpOwner ? m_context.hooks.mcpOwner() : std::nullopt;
        const QString activeId = conversations.activeProjectId;
        const QString composerText = conversations.composer.text();
        const QList<ComposerSkill> chosen = conversations.chosenSkills.value(activeId);
        const QList<AttachmentItem> composerAttachments = conversations.composerAttachments;
        // Unset means the records could not be read; an empty list means they were read and none
        // exist. The first asks the user to retry, the second makes the chosen skills count as
        // unavailable.
        std::optional<QList<LocalSkillRecord>> skillRecords;
        try {
            QCoro::Task<QList<LocalSkillRecord>> loading = neighbours.skills->loadLocalSkillRecords();
            skillRecords = co_await loading;
        } catch (const std::exception&) {
            skillRecords.reset();
        }
        if (!self) co_return;
        if (!skillRecords) {
            showComposerNotice(QStringLiteral("请确认本地技能目录可读取后重试，草稿已保留。"),
                               QStringLiteral("无法核对技能"));
            co_return;
        }
        if (dropped()) co_return;
        if ((m_context.hooks.mcpOwner ? m_context.hooks.mcpOwner() : std::nullopt) != owner) co_return;
        // If the composer no longer holds what was submitted, the submission ends quietly and what
        // is now on screen stays untouched.
        if (fromComposer &&
            (conversations.activeProjectId != activeId || conversations.composer.text() != composerText ||
             conversations.chosenSkills.value(activeId) != chosen ||
             conversations.composerAttachments != composerAttachments)) {
            co_return;
        }
        // Skills are matched by path, not by name. One missing path refuses the whole message, so
        // the run does not start with fewer skills than the user picked.
        QSet<QString> enabled;
        for (const LocalSkillRecord& record : *skillRecords) enabled.insert(record.path);
        const bool unavailable = std::any_of(skills.cbegin(), skills.cend(),
                                             [&enabled](const ComposerSkill& s) { return !enabled.contains(s.path); });
        if (unavailable) {
            neighbours.skills->loadLocalSkills();
            showComposerNotice(QStringLiteral("有技能已停用或移除。请移除标签后重新选择，草稿已保留。"),
                               QStringLiteral("所选技能已不可用"));
            co_return;
        }
    }

    // An answer continues the existing run: it takes no new run token, so deliverRunEvent keeps
    // accepting that run's events. The runtime is told first, and if it declines the answer,
    // nothing in the conversation has changed.
    if (answersClarification) {
        RuntimeSessionController* runtime = m_context.runtime();
        if (!runtime || !runtime->respondToClarification(text, projectId)) co_return;
        m_context.stateChange([&] {
            if (ExecutionTimeline* timeline = m_timelines.timeline(projectId)) {
                Json answered = Json::object();
                answered["type"] = "clarification_response";
                timeline->accept(answered);
                m_timelines.syncExecutionTimeline(projectId);
            }
            // Closes the part of the timeline that led to the question. The user's answer is then
            // appended and a second timeline started after it, so the transcript reads work,
            // answer, further work. Starting the new timeline before the append would put the
            // answer below it.
            m_timelines.finishExecutionTimeline(projectId, QStringLiteral("completed"));
            ChatMessage message;
            message.author = QStringLiteral("你");
            message.kind = ChatMessageKind::user;
            message.text = text;
            message.time = DateTime::now();
            conversations.messagesForProject(projectId).append(message);
            if (fromComposer) {
                conversations.composer.clear();
                conversations.drafts.insert(projectId, QString());
            }
            m_timelines.startExecutionTimeline(projectId);
            // From here the next composer message is an ordinary one again and goes through the
            // queue check.
            records.clarificationWaiting.remove(projectId);
            RuntimeUiState::Changes changes;
            changes.status = QStringLiteral("running");
            changes.taskSummary = S::statusResuming();
            if (conversations.runtimeViews.contains(projectId)) {
                conversations.setRuntimeForProject(projectId,
                                                   conversations.runtimeViews.value(projectId).copyWith(changes));
            } else {
                conversations.activeRuntime = conversations.activeRuntime.copyWith(changes);
            }
        });
        conversations.persistProjectMessages(projectId);
        // Called after the state change because it makes one of its own. The draft is left out, as
        // its text has just become a message in the conversation.
        m_timelines.updateRealtimeContextUsage(projectId, true, false);
        co_return;
    }

    {
        // A conversation in stopping still counts as occupied, since the stopped run may not have
        // exited yet. A queued input refused here stays in its queue for a later drain.
        RuntimeSessionController* runtime = m_context.runtime();
        if (conversations.running.contains(projectId) || records.stopping.contains(projectId) ||
            (runtime && runtime->isRunningProject(projectId))) {
            co_return;
        }
    }

    // Just the default workspace is created here, on a worker so that disk access does not block
    // the interface. The folder name is copied into the task, which runs outside this coroutine.
    if (input.workspaceRoot == conversations.defaultWorkspaceRoot) {
        const QString folder = input.workspaceRoot;
        const QString activeId = conversations.activeProjectId;
        const QString composerText = conversations.composer.text();
        bool made = true;
        try {
            auto making = runOnWorker([folder] { createPrivateFolders(folder); });
            co_await making;
        } catch (const std::exception&) {
            made = false;
        }
        if (!self) co_return;
        if (!made) {
            showComposerNotice(QStringLiteral("请检查磁盘空间与目录权限，消息已保留。"),
                               QStringLiteral("无法打开 Kelto 工作区"));
            co_return;
        }
        if (dropped()) co_return;
        // The await gave the user time to edit, as with the skill records above.
        if (fromComposer &&
            (conversations.activeProjectId != activeId || conversations.composer.text() != composerText)) {
            co_return;
        }
        // Another turn may have started in this conversation while the folder was being made.
        if (m_queue.conversationBusy(projectId)) co_return;
    }

    // The input must still be at the head of the queue. With A and B waiting, submitting B ends
    // here because A is first, and an entry removed during an await is not run after all.
    if (request.queuedInput) {
        const QList<QueuedChatInput> queue = conversations.queuedInputs.value(projectId);
        if (queue.isEmpty() || queue.first().id != request.queuedInput->id) co_return;
    }

    const qint64 startMicros = Clock::current().epochMicros();
    // Numbers the conversation's turns: 1 for the first, then one more each time. No co_await lies
    // between this read and the insert in the state change below, so two submissions cannot take
    // the same number.
    const qint64 runToken = records.runSequence.value(projectId, 0) + 1;
    const QString promptText = text.isEmpty() ? ShellTimelines::attachmentOnlyPrompt(attachments) : text;
    QString runPrompt = promptText;
    // A message that interrupted a task is sent together with that task, so the model carries on
    // with the goal instead of treating the addition as a fresh request. This wording goes into
    // runPrompt; the title and task row keep the user's words in promptText.
    if (!input.continuationGoal.isEmpty()) {
        runPrompt = QString::fromUtf8(kInterruptionPreamble) + QStringLiteral("\n原任务：") + input.continuationGoal +
                    QStringLiteral("\n新增要求：") + promptText;
    }
    runPrompt = neighbours.office->officeRuntimePrompt(projectId, runPrompt);
    // Empty when no title is needed, which the code below uses as its test.
    const QString provisionalTitle = neighbours.titles->shouldGenerateForFirstPrompt(projectId)
                                         ? localProjectTitleFromPrompt(promptText)
                                         : QString();

    // Makes the whole start visible as one change. Saving to the store follows after the block,
    // once messages, queue and runtime view agree with each other.
    m_context.stateChange([&] {
        // From this insert on, events and results that belong to an earlier turn of this
        // conversation no longer match and are ignored.
        records.runSequence.insert(projectId, runToken);
        records.runConfigurationChanged.remove(projectId);
        neighbours.panel->runConfigurationSent(projectId);
        // Keeps the original goal across interruptions. Goal "write report" with the addition "add
        // a chart" is stored as "write report", then on a new line "新增要求：add a chart".
        records.activeTaskPrompts.insert(projectId,
                                         input.continuationGoal.isEmpty()
                                             ? promptText
                                             : input.continuationGoal + QStringLiteral("\n新增要求：") + promptText);
        records.activeInputs.insert(projectId, input);
        // A queued input leaves the queue by id at the moment its turn starts. A message that did
        // not come from the queue lifts the pause that an earlier stop or failure put on it.
        if (request.queuedInput) {
            conversations.queuedInputs[projectId].removeIf(
                [&input](const QueuedChatInput& entry) { return entry.id == input.id; });
        } else {
            conversations.queuePaused.remove(projectId);
        }
        RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                     ? conversations.runtimeViews.value(projectId)
                                     : conversations.idleRuntimeForProject(projectId);
        // runVornRuntime takes the workspace root from the conversation's runtime view, not from
        // the input, so it has to be stored here before the run.
        runtime.workspaceRoot = input.workspaceRoot;
        conversations.setRuntimeForProject(projectId, runtime);
        // Set before the first await that follows, so a second submission for this conversation is
        // turned away by the check on running above.
        conversations.running.insert(projectId);
        conversations.attention.remove(projectId);

        ChatMessage message;
        message.author = QStringLiteral("你");
        message.kind = ChatMessageKind::user;
        message.text = text;
        message.attachments = attachments;
        message.selectedSkills = skills;
        message.time = DateTime::now();
        conversations.messagesForProject(projectId).append(message);

        if (!provisionalTitle.isEmpty()) {
            conversations.provisionalTitles.insert(projectId, provisionalTitle);
            for (ProjectItem& item : conversations.projects) {
                if (item.id != projectId) continue;
                item.title = provisionalTitle;
                item.timeLabel = S::justNow();
            }
        }
        // Has to follow the append of the user's message, since the timeline is kept as a message
        // of its own behind it.
        m_timelines.startExecutionTimeline(projectId);
        m_answers.pulseChatScroll(projectId);

        if (fromComposer) {
            conversations.composer.clear();
            // Some attachments may outlast the send. The kept list goes both to the composer and
            // to the conversation's stored attachments so that the two stay equal.
            const QList<AttachmentItem> kept = retainedDesktopAttachments(conversations.composerAttachments);
            conversations.composerAttachments = kept;
            conversations.drafts.insert(projectId, QString());
            conversations.chosenSkills.remove(projectId);
            conversations.attachments.insert(projectId, kept);
            neighbours.panel->showChatForTurn(projectId);
        }

        // A stop marker can be left over, for instance when a turn was stopped during the model
        // request check and that check then failed. If it stayed, this new turn would be ended as
        // cancelled before its run began.
        records.cancelRequested.remove(projectId);
        records.runStartMicros.insert(projectId, startMicros);
        records.processEntries.remove(projectId);
        records.traceRows.remove(projectId);
        records.thinking.remove(projectId);
        records.reasoningText.remove(projectId);
        records.thinkingStartMicros.remove(projectId);
        records.thinkingUpdateMicros.remove(projectId);
        records.thinkingSeconds.remove(projectId);

        // The first trace row stands for the user's task. It stays "running" until
        // completeRunningTrace closes it in one of the endings.
        RuntimeTraceItem task;
        task.id = QStringLiteral("task-") + QString::number(m_context.uniqueMicros());
        task.kind = QStringLiteral("task");
        task.title = S::userTask();
        task.detail = promptText;
        task.status = QStringLiteral("running");
        RuntimeUiState::Changes changes;
        changes.route = QStringLiteral("running");
        changes.status = QStringLiteral("running");
        changes.taskSummary = promptText;
        changes.contextSummary = S::computingContext();
        changes.turnTokenSummary = kTokensCounting;
        changes.trace = QList<RuntimeTraceItem>{task};
        conversations.setRuntimeForProject(projectId, conversations.runtimeViews.value(projectId).copyWith(changes));
        records.shellRunning.insert(projectId);
    });

    // The entry left the queue in memory above; the stored queue has to follow.
    if (request.queuedInput) m_queue.persistQueuedInputs(projectId);
    if (!provisionalTitle.isEmpty()) conversations.persistProjectTitle(projectId, provisionalTitle);
    conversations.persistProjectMessages(projectId);
    m_timelines.updateRealtimeContextUsage(projectId, true, false);
    if (fromComposer) conversations.persistAttachments();
    neighbours.notices->clear();

    // Runs after the start is on screen, so the message appears at once even when the account
    // service is slow. A failure is therefore shown as a failed turn in the conversation, not as a
    // refused draft. runVornRuntime relies on this check when it sets preflightAlreadyDone.
    QCoro::Task<std::optional<QString>> checking = prepareInteractiveModelRequest();
    const std::optional<QString> gatewayError = co_await checking;
    if (dropped()) co_return;
    if (gatewayError) {
        m_context.stateChange([&] {
            // Holds back the inputs still waiting, which would probably meet the same failure. For
            // the same reason this path does not drain the queue.
            conversations.queuePaused.insert(projectId);
            conversations.running.remove(projectId);
            records.shellRunning.remove(projectId);
            records.stopping.remove(projectId);
            records.runStartMicros.remove(projectId);
            const RuntimeUiState runtime = conversations.runtimeViews.value(projectId);
            RuntimeUiState::Changes changes;
            changes.route = QStringLiteral("offline");
            changes.status = QStringLiteral("failed");
            changes.taskSummary = QStringLiteral("ZEMTREL 服务连接失败");
            changes.turnTokenSummary = QString();
            changes.trace = ShellTimelines::completeRunningTrace(runtime.trace, QStringLiteral("failed"));
            conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
            m_answers.finishAssistantAnswer(projectId, *gatewayError, true);
            m_timelines.finishExecutionTimeline(projectId, runtimeTurnOutcome(QStringLiteral("failed"), *gatewayError),
                                                *gatewayError);
            m_answers.pulseChatScroll(projectId);
        });
        conversations.persistProjectMessages(projectId);
        // For queued and workspace messages the error stands in the conversation as the answer,
        // without a dialog.
        if (fromComposer) showMessageGatewayUnavailableDialog(*gatewayError);
        co_return;
    }
    // Stopped before the run began.
    if (records.cancelRequested.remove(projectId)) {
        cancelledEnding(projectId);
        co_return;
    }

    TurnRun run;
    run.runPrompt = runPrompt;
    run.projectId = projectId;
    run.attachments = attachments;
    run.executionMode = executionMode;
    run.pursuitGoal = input.pursuitGoal;
    run.resumeTaskId = request.resumeTaskId;
    run.runToken = runToken;
    run.skills = skills;
    run.input = input;
    run.promptText = promptText;
    QCoro::Task<std::optional<QString>> running = runVornRuntime(std::move(run));
    const std::optional<QString> result = co_await running;
    // If the token has moved on, a newer turn owns the conversation, and writing this result would
    // overwrite its state.
    if (dropped() || records.runSequence.value(projectId) != runToken) co_return;
    // remove both tests and consumes the marker. A stopped run may still return text, which is
    // discarded here; cancelActiveRun has already added its own receipt.
    if (records.cancelRequested.remove(projectId)) {
        cancelledEnding(projectId);
        co_return;
    }
    // Has to come before the drain: submitInput refuses a queued input while the conversation is
    // still in running. Nothing after the result arrives needs another token check, since no await
    // lies between.
    normalEnding(projectId, result.value_or(QString()), promptText, startMicros);
    conversations.persistProjectMessages(projectId);
    if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->request();
    // Detached, so this turn's coroutine does not stay suspended for the length of the next turn.
    detach(m_queue.drainQueuedInputs(projectId), QStringLiteral("queue drain"));
    QCoro::Task<void> refreshing = neighbours.skills->refreshMemorySurface();
    co_await refreshing;
}

// Finishes what cancelActiveRun left open for the suspended submitInput. The runtime view and
// receipt were written at the stop, unless the marker came another way, so just the timeline and
// the occupancy marks are settled here. They must be cleared before the drain, because submitInput
// turns a queued input away while stopping or running holds the conversation.
void ShellTurn::cancelledEnding(const QString& projectId) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    m_context.stateChange([&] {
        m_timelines.finishExecutionTimeline(projectId, QStringLiteral("cancelled"));
        conversations.running.remove(projectId);
        records.shellRunning.remove(projectId);
        records.stopping.remove(projectId);
        records.runStartMicros.remove(projectId);
    });
    conversations.persistProjectMessages(projectId);
    detach(m_queue.drainQueuedInputs(projectId), QStringLiteral("queue drain"));
}

// Closes a run that returned without a stop, including one that failed or was refused:
// runVornRuntime hands refusals back as ordinary text. The outcome is worked out from the recorded
// runtime state, the result text and the failure code.
void ShellTurn::normalEnding(const QString& projectId, const QString& result, const QString& promptText,
                             qint64 startMicros) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    m_context.stateChange([&] {
        conversations.running.remove(projectId);
        records.stopping.remove(projectId);
        // Marks the conversation as needing attention unless its chat is on screen at this moment.
        if (m_context.neighbours.panel->chatShownFor(projectId)) {
            conversations.attention.remove(projectId);
        } else {
            conversations.attention.insert(projectId);
        }
        records.shellRunning.remove(projectId);
        records.thinking.remove(projectId);
        records.reasoningText.remove(projectId);

        // Uses the submission's start time when the record is missing. The clock can be set back
        // during a run, so a negative difference is raised to 0. Example: 2,500,000 microseconds
        // give 2500 ms.
        const qint64 startedAt = records.runStartMicros.value(projectId, startMicros);
        const qint64 elapsedMs = std::max<qint64>(0, (Clock::current().epochMicros() - startedAt) / 1000);
        RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                     ? conversations.runtimeViews.value(projectId)
                                     : conversations.idleRuntimeForProject(projectId);
        QList<RuntimeTraceItem> trace =
            ShellTimelines::completeRunningTrace(runtime.trace, QStringLiteral("completed"));
        // take also removes the value, so these seconds are not counted again in the next turn.
        const qint64 segmentSeconds = records.thinkingSeconds.take(projectId);
        const QList<ProcessStreamEntry> entries = visibleProcessEntriesFor(
            trace, completedThinkingEntriesFor(records.processEntries.value(projectId), segmentSeconds));
        const QString thinkingText = ShellAnswerStream::thoughtProcessText(elapsedMs, entries);
        // Decides whether the separate thinking message below is needed. It is read before
        // finishExecutionTimeline so that the answer does not depend on what finishing does to the
        // timeline.
        const bool hasTimeline = m_timelines.timeline(projectId) != nullptr;
        // Whole seconds, rounded down but at least 1: 2500 ms give 2, and 400 ms give 1 instead of
        // 0.
        const qint64 turnSeconds = std::max<qint64>(1, elapsedMs / 1000);
        // The counting text still being there means no token figures replaced it, and after the
        // run it would be untrue.
        const QString tokens = runtime.turnTokenSummary == kTokensCounting ? QStringLiteral("本次无 token 数据")
                                                                           : runtime.turnTokenSummary;

        const QHash<QString, QString> results = records.turnResults.value(projectId);
        const QString outcome = runtimeTurnOutcome(results.value(QStringLiteral("runtimeState")), result,
                                                   results.value(QStringLiteral("failureCode")));
        trace = ShellTimelines::completeRunningTrace(trace, outcome);
        RuntimeUiState::Changes changes;
        changes.route = QStringLiteral("single");
        changes.status = outcome;
        changes.taskSummary = promptText;
        changes.turnTokenSummary = tokens;
        changes.trace = trace;
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
        records.runStartMicros.remove(projectId);
        records.processEntries.remove(projectId);
        records.traceRows.remove(projectId);
        // Keeps the waiting inputs from following a turn that did not complete. A new message from
        // the composer lifts the pause.
        if (outcome != QLatin1String("completed")) conversations.queuePaused.insert(projectId);

        m_timelines.finishExecutionTimeline(projectId, outcome, isFailedOutcome(outcome) ? result : QString());
        m_answers.finishAssistantAnswer(projectId, result,
                                        isFailedOutcome(outcome) || outcome == QLatin1String("cancelled"));
        // Has to come after finishAssistantAnswer, because the thinking message is placed in front
        // of the latest assistant answer, and that must be this turn's.
        if (!hasTimeline) {
            ChatMessage thinking;
            thinking.author = QStringLiteral("Kelto");
            thinking.kind = ChatMessageKind::thinking;
            thinking.text = thinkingText;
            thinking.thinkingSeconds = turnSeconds;
            thinking.time = DateTime::now();
            m_answers.insertThinkingBeforeLatestAssistantAnswer(projectId, thinking);
        }
        m_answers.pulseChatScroll(projectId);
    });
}

// Returns the text that becomes the turn's answer, which may be a refusal written for the user, or
// nothing when the turn object is gone or there is no runtime. It first settles which kind of task
// this is, then takes the file watch and the save hold, and from there on leaves through cleanUp.
// The account is checked again after the awaits, since credentials are copied at the top.
QCoro::Task<std::optional<QString>> ShellTurn::runVornRuntime(TurnRun run) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    ShellAccountSwitch& accounts = m_context.accounts;
    TurnNeighbours& neighbours = m_context.neighbours;
    QPointer<ShellTurn> self(this);
    const QString projectId = run.projectId;
    const qint64 generation = accounts.generation();
    const QString workspaceRoot = conversations.runtimeViews.contains(projectId)
                                      ? conversations.runtimeViews.value(projectId).workspaceRoot
                                      : conversations.activeRuntime.workspaceRoot;
    // Stricter than the test in submitInput: a switch that is under way or has failed also
    // prevents the run, even though the generation may not have changed yet.
    auto accountMoved = [self, this, generation] {
        return !self || !m_context.mounted() || m_context.accounts.generation() != generation ||
               m_context.accounts.isSwitching() || m_context.accounts.switchFailed();
    };

    const std::optional<AccountSession> account = m_context.account();
    if (!account || !account->isValid()) co_return QStringLiteral("请先登录 ZEMTREL Account，然后再使用 Kelto。");
    if (accountMoved()) co_return QStringLiteral("账号已变化，未启动任务，请重新发送。");

    const std::optional<RuntimeInfo>& information = accounts.runtimeInformation();
    // Without runtime information, image support counts as absent, and a single image attachment
    // then refuses the whole turn before anything is sent.
    const bool imageVision = information && information->visionAvailable;
    for (const AttachmentItem& attachment : run.attachments) {
        if (attachmentKind(attachment) == QLatin1String("image") && !imageVision) {
            co_return QStringLiteral("服务端图片理解路由不可用，图片尚未提交给模型。请刷新目录或联系管理员配置。");
        }
    }
    Json payload = Json::array();
    for (const Json& item : buildAttachmentPayloadWithCapability(run.attachments, imageVision)) payload.push_back(item);

    std::optional<OfficeTurnBinding> office = neighbours.office->binding(projectId);
    std::optional<Json> officeDocument;
    QString officeFormat;
    if (office) {
        // The binding must come from the current account generation and its document must still be
        // visible; otherwise the run could edit something the user no longer has in front of them.
        if (office->generation != generation || !accounts.officeWorkbench() ||
            !neighbours.office->agentTargetVisible(office->target)) {
            co_return QStringLiteral("请保持要协作的办公文档打开，再继续编辑。");
        }
        // Takes what follows the last dot, in lower case: "plan.v2.PPTX" gives "pptx". A name
        // without a dot gives an empty format.
        const qsizetype dot = office->documentName.lastIndexOf(QLatin1Char('.'));
        officeFormat = dot < 0 ? QString() : office->documentName.mid(dot + 1).toLower();
        Json document = Json::object();
        document["fileName"] = qStringToJson(office->documentName);
        document["format"] = qStringToJson(officeFormat);
        officeDocument = document;
    }

    const std::optional<QString> owner = m_context.hooks.mcpOwner ? m_context.hooks.mcpOwner() : std::nullopt;
    std::optional<ExtensionAuthoringBinding> extensionAuthoring;
    // The id prefix marks an extension authoring conversation. With no owner, matches stays false,
    // so the turn is refused instead of running as an ordinary task.
    if (projectId.startsWith(QStringLiteral("plugin-"))) {
        bool matches = false;
        if (owner) {
            QCoro::Task<bool> checking = neighbours.skills->matchesExtensionWorkspace(*owner, projectId, workspaceRoot);
            matches = co_await checking;
            if (!self) co_return std::nullopt;
        }
        if (!matches) {
            co_return QStringLiteral("插件创作工作区与当前账户不匹配，未启动普通执行。请从插件页重新创建。");
        }
        if (!run.attachments.isEmpty()) {
            co_return QStringLiteral("方法插件创作目前支持文字需求，请先把必要的方法与例子写在对话中。");
        }
        ExtensionAuthoringBinding binding;
        binding.leaseRef = QStringLiteral("creator_") + QString::number(m_context.uniqueMicros());
        QCoro::Task<QString> locating = neighbours.skills->pluginStudioSkillRoot();
        binding.skillRoot = co_await locating;
        if (!self) co_return std::nullopt;
        extensionAuthoring = binding;
    } else if (!officeDocument) {
        JorvServicePort& jorv = m_context.hooks.jorvService();
        const bool hadProfile = records.jorvProfiles.contains(projectId);
        // Separates four results: a usable binding, a reply without one, a call that threw, and a
        // service that is not ready. A reply without a binding is a definite answer, while the
        // last two leave the question open, and they are treated differently below.
        enum class Jorv { resolved, unresolved, failed, notReady } outcome = Jorv::notReady;
        std::optional<JorvAuthoringBinding> resolved;
        if (jorv.status() == QLatin1String("ready")) {
            Json args = Json::object();
            args["workspaceRoot"] = qStringToJson(workspaceRoot);
            args["projectId"] = qStringToJson(projectId);
            try {
                QCoro::Task<Json> calling = jorv.call(QStringLiteral("authoring.resolve"), std::move(args));
                const Json reply = co_await calling;
                const Json* appId = reply.is_object() ? jsonread::member(reply, "appId") : nullptr;
                const Json* contract = reply.is_object() ? jsonread::member(reply, "contractRef") : nullptr;
                // Both members must be strings; a partial reply counts as unresolved.
                if (appId && appId->is_string() && contract && contract->is_string()) {
                    resolved = JorvAuthoringBinding{jsonToQString(appId->get<std::string>()),
                                                    jsonToQString(contract->get<std::string>())};
                    outcome = Jorv::resolved;
                } else {
                    outcome = Jorv::unresolved;
                }
            } catch (const std::exception&) {
                outcome = Jorv::failed;
            }
            if (!self) co_return std::nullopt;
            if (outcome != Jorv::failed && accounts.generation() != generation) {
                co_return QStringLiteral("账号已变化，未启动任务。");
            }
        }
        if (outcome == Jorv::resolved) {
            records.jorvProfiles.insert(projectId, *resolved);
        } else {
            QCoro::Task<bool> asking = neighbours.jorvAuthoring->isManagedWorkspace(workspaceRoot);
            const bool managed = co_await asking;
            if (!self) co_return std::nullopt;
            if (outcome == Jorv::unresolved) {
                // The service knows no binding, so a managed workspace is refused. An unmanaged
                // one drops its stored profile and goes on as an ordinary conversation.
                if (managed) co_return QStringLiteral("无法确认此应用的开发权限，请从应用库重新打开开发任务。");
                records.jorvProfiles.remove(projectId);
            } else if (hadProfile || managed) {
                // The service gave no answer. A conversation that had a profile, or a managed
                // workspace, must not slip into an ordinary run; other conversations go on
                // unaffected.
                co_return outcome == Jorv::failed
                    ? QStringLiteral("应用开发服务不可用，未启动普通开发进程。请在应用库重试。")
                    : QStringLiteral("应用开发服务尚未就绪，请在应用库重试。");
            }
        }
    }
    // Covers the awaits in the branches above, several of which test only whether the object still
    // exists.
    if (accountMoved()) co_return QStringLiteral("账号已变化，未启动任务。");

    const std::optional<JorvAuthoringBinding> jorvAuthoring =
        records.jorvProfiles.contains(projectId)
            ? std::optional<JorvAuthoringBinding>(records.jorvProfiles.value(projectId))
            : std::nullopt;
    // Repeats the rule from submitInput because the profile may have been stored just above, after
    // that first check had passed.
    if (!run.skills.isEmpty() &&
        (extensionAuthoring || jorvAuthoring || run.executionMode == AgentExecutionMode::cluster)) {
        co_return QStringLiteral("当前任务使用专用创作或集群模式，无法指定普通技能。请编辑消息并移除技能后重试。");
    }

    std::shared_ptr<SpaceSyncPort> sync = officeDocument ? nullptr : accounts.spaceSync();
    std::optional<int> watchToken;
    if (sync) {
        QCoro::Task<int> watching = sync->watchProject(projectId, workspaceRoot);
        watchToken = co_await watching;
        if (!self) co_return std::nullopt;
    }
    // Holds back automatic saving of the document while the run works on it. The returned function
    // ends the hold, so it has to be called once the run is over.
    std::function<void()> releaseSave;
    if (office && accounts.officeWorkbench()) releaseSave = neighbours.office->holdAutomaticSave(office->target);
    // The clean-up runs on every path from here.
    auto cleanUp = [projectId, sync, watchToken, releaseSave, office, officeFormat, office_port = neighbours.office,
                    prompt = run.runPrompt]() -> QCoro::Task<void> {
        // The clean-up captures values and not this, so it still works if the turn object vanished
        // during the run. As a coroutine lambda it reads its captures from the lambda object,
        // which must therefore stay alive until the task has been awaited.
        if (office && officeFormat == QLatin1String("pptx") && RuntimeSessionController::isSlideCommand(prompt)) {
            office_port->finishPresentationPreview(office->target);
        }
        if (releaseSave) releaseSave();
        if (sync && watchToken) {
            QCoro::Task<void> stopping = sync->stopWatching(projectId, *watchToken);
            co_await stopping;
        }
    };

    // Stored instead of returned at once, because the watch and the save hold are already taken
    // and must be released first.
    std::optional<QString> refusal;
    if (accountMoved()) {
        refusal = QStringLiteral("账号已变化，未启动任务。");
    } else if (records.runSequence.value(projectId) != run.runToken) {
        refusal = QStringLiteral("任务已停止。");
    }
    // Fetched after the awaits above, not carried across them. Without a runtime, refusal is empty
    // and the caller receives no answer text.
    RuntimeSessionController* runtime = m_context.runtime();
    if (refusal || !runtime) {
        QCoro::Task<void> cleaning = cleanUp();
        co_await cleaning;
        co_return refusal;
    }

    RuntimeRunInputs inputs;
    inputs.accessToken = account->accessToken;
    inputs.apiKey = account->zemtrelApiKey;
    inputs.accountBaseUrl = m_context.hooks.apiBaseUrl;
    inputs.accountOwnerKey = owner;
    Json paths = Json::array();
    for (const AttachmentItem& attachment : run.attachments) paths.push_back(qStringToJson(attachment.path));
    inputs.attachments = std::move(paths);
    inputs.mcpEnabled = !jorvAuthoring;
    inputs.messages = runtimeConversationContext(conversations.messages.value(projectId), run.promptText);
    // The callback can outlast this turn, so it carries the generation and token that
    // deliverRunEvent compares. It returns that function's task and is not a coroutine itself, so
    // the task does not depend on the callback's captures.
    inputs.onEvent = [self, context = &m_context, events = &m_events, projectId, generation,
                      token = run.runToken](Json event) -> QCoro::Task<void> {
        return deliverRunEvent(self, context, events, projectId, generation, token, std::move(event));
    };
    inputs.permissionMode = run.input.permission;
    inputs.projectId = projectId;
    inputs.prompt = run.runPrompt;
    // The captured level may not be offered by the captured model, so it is fitted to the model's
    // levels here.
    inputs.reasoningLevel = enumName(m_timelines.effectiveReasoning(run.input.model, run.input.reasoning));
    inputs.model = run.input.model;
    inputs.attachmentPayloads = std::move(payload);
    inputs.terminalEnabled = run.input.terminal;
    inputs.workspaceRoot = workspaceRoot;
    inputs.officeDocument = officeDocument;
    inputs.jorvAuthoring = jorvAuthoring;
    inputs.extensionAuthoring = extensionAuthoring;
    inputs.extensionOwner = owner;
    // Office turns send no skill paths, even if the run carries skills.
    if (!officeDocument) {
        for (const ComposerSkill& skill : run.skills) inputs.selectedSkillPaths.append(skill.path);
    }
    inputs.executionMode = run.executionMode;
    inputs.contextMemoryEnhancementEnabled = m_context.settings.contextMemoryEnhancementEnabled;
    inputs.topicMemoryPrompt = topicMemoryPrompt();
    inputs.sessionId = scopedRuntimeSession(projectId);
    inputs.resumeTaskId = run.resumeTaskId;
    inputs.pursuitGoal = run.input.pursuitGoal;
    inputs.preflightAlreadyDone = true;
    // Passes on the time already spent on checks and preparation, so the runtime can count from
    // the user's send; 0 when no stopwatch has started.
    inputs.requestElapsedBeforeRunMs = m_timelines.stopwatchMs(projectId).value_or(0);
    if (m_context.hooks.hotUpdateBundle) {
        if (const std::optional<DesktopHotUpdateActiveBundle> bundle = m_context.hooks.hotUpdateBundle()) {
            inputs.hotUpdateBundleDirectory = bundle->path;
            inputs.hotUpdateBundleVersion = bundle->bundleVersion;
        }
    }

    std::optional<QString> answer;
    // C++ does not allow co_await inside a catch handler. The exception is stored, the clean-up
    // awaited outside the handler, and the exception thrown again afterwards.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> running = runtime->run(std::move(inputs));
        answer = co_await running;
    } catch (const FormatError& refused) {
        // The controller refuses inputs it cannot run (too many skills, a
        // bad binding); the turn ends as a failed one rather than hanging.
        answer = QStringLiteral("Kelto 调用失败：") + refused.toString();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    QCoro::Task<void> cleaning = cleanUp();
    co_await cleaning;
    if (failure) std::rethrow_exception(failure);
    co_return answer;
}

// Marks the conversation as stopped at once, then waits for the process to leave. The turn's own
// coroutine is still suspended in submitInput and finds the marker when it resumes.
QCoro::Task<void> ShellTurn::cancelActiveRun(bool forInterruption, std::optional<QString> targetProjectId) {
    ShellConversations& conversations = m_context.conversations;
    ShellTurnRecords& records = m_context.records;
    const QString projectId = targetProjectId.value_or(conversations.activeProjectId);
    // Comes before the idle check, so stopping an idle conversation still pauses its queue. An
    // interruption leaves the queue open, because the interrupting message is to run next.
    if (!forInterruption) m_context.stateChange([&] { conversations.queuePaused.insert(projectId); });
    RuntimeSessionController* runtime = m_context.runtime();
    if (!conversations.running.contains(projectId) && !records.shellRunning.contains(projectId) &&
        !(runtime && runtime->isRunningProject(projectId))) {
        co_return;
    }
    // Asks for an orderly stop first and aborts directly when the request is not accepted.
    if (runtime && !runtime->requestAbort(projectId)) runtime->abort(projectId);
    // Read now, because the state change below removes the record, and the receipt text still
    // depends on it.
    const bool pursuit = records.pursuitGoal.contains(projectId);
    if (pursuit) {
        detach(m_context.neighbours.pursuit->controlPursuitGoal(QStringLiteral("pause"), projectId,
                                                                QStringLiteral("用户停止当前追求目标运行。")),
               QStringLiteral("pursuit goal pause"));
    }
    m_context.stateChange([&] {
        records.cancelRequested.insert(projectId);
        if (ExecutionTimeline* timeline = m_timelines.timeline(projectId)) {
            timeline->stopping();
            m_timelines.syncExecutionTimeline(projectId);
        }
        // Takes over from running, which is cleared in the same change. Between them the
        // conversation stays closed to a new turn until the old one has been settled.
        records.stopping.insert(projectId);
        records.pursuitGoal.remove(projectId);
        records.answerStreaming.remove(projectId);
        records.answerStreamIds.remove(projectId);
        records.thinking.remove(projectId);
        records.reasoningText.remove(projectId);
        records.thinkingStartMicros.remove(projectId);
        records.thinkingUpdateMicros.remove(projectId);
        conversations.running.remove(projectId);
        records.shellRunning.remove(projectId);
        records.permissionWaiting.remove(projectId);
        records.clarificationWaiting.remove(projectId);
        records.runStartMicros.remove(projectId);
        records.approvals.remove(projectId);
        records.voiceListening.remove(projectId);
        const RuntimeUiState runtimeState = conversations.runtimeViews.contains(projectId)
                                                ? conversations.runtimeViews.value(projectId)
                                                : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        changes.route = QStringLiteral("stopped");
        changes.status = QStringLiteral("cancelled");
        changes.taskSummary = S::statusStopMessage();
        // Clears the counting text but leaves a token figure that has already arrived.
        if (runtimeState.turnTokenSummary == kTokensCounting) changes.turnTokenSummary = QString();
        changes.trace = ShellTimelines::completeRunningTrace(runtimeState.trace, QStringLiteral("cancelled"));
        conversations.setRuntimeForProject(projectId, runtimeState.copyWith(changes));
        ChatMessage receipt;
        receipt.author = QStringLiteral("Kelto");
        receipt.kind = ChatMessageKind::assistant;
        // An interruption takes precedence over a pursuit goal when both apply.
        receipt.text = forInterruption ? QStringLiteral("正在结束当前执行，随后接入插话。")
                       : pursuit       ? QStringLiteral("已请求暂停追求目标。")
                                       : QStringLiteral("已请求停止本轮任务。");
        receipt.time = DateTime::now();
        conversations.messagesForProject(projectId).append(receipt);
    });
    conversations.persistProjectMessages(projectId);
    // submitInput leaves a stopped turn before it reaches its own billing request, so the request
    // is made here.
    if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->request();
    QCoro::Task<void> forcing = forceAbortIfProjectStillRunning(projectId);
    co_await forcing;
}

// Waits for the stopped run to exit, aborts once more if it does not, and settles the turn if
// submitInput has not left it to be settled there. The token is the stopped turn's: when a drained
// input has already started a new turn, it differs and that turn is left alone.
QCoro::Task<void> ShellTurn::forceAbortIfProjectStillRunning(QString projectId) {
    ShellTurnRecords& records = m_context.records;
    QPointer<ShellTurn> self(this);
    const qint64 generation = m_context.accounts.generation();
    const qint64 token = records.runSequence.value(projectId);
    auto stale = [self, this, generation, token, projectId] {
        return !self || !m_context.mounted() || m_context.accounts.generation() != generation ||
               m_context.records.runSequence.value(projectId) != token;
    };
    RuntimeSessionController* runtime = m_context.runtime();
    if (runtime) {
        QCoro::Task<bool> waiting = runtime->waitForProjectExit(projectId);
        const bool exited = co_await waiting;
        if (stale()) co_return;
        // Fetched again after each wait, as the earlier pointer may no longer be the current
        // controller.
        runtime = m_context.runtime();
        if (!exited && runtime) {
            runtime->abort(projectId);
            QCoro::Task<bool> again = runtime->waitForProjectExit(projectId);
            // The result is not used, because the check below asks the runtime itself whether the
            // project still runs.
            co_await again;
            if (stale()) co_return;
            runtime = m_context.runtime();
        }
    }
    // While cancelRequested is still set, the suspended submitInput has yet to consume it and will
    // end the turn through cancelledEnding. If the runtime still reports the project as running,
    // the conversation stays in stopping and nothing is drained.
    if ((runtime && runtime->isRunningProject(projectId)) || m_context.conversations.running.contains(projectId) ||
        records.shellRunning.contains(projectId) || records.cancelRequested.contains(projectId)) {
        co_return;
    }
    m_context.stateChange([&] {
        m_timelines.finishExecutionTimeline(projectId, QStringLiteral("cancelled"));
        records.stopping.remove(projectId);
        records.runStartMicros.remove(projectId);
    });
    // Follows the removal from stopping, since submitInput would otherwise refuse the drained
    // input.
    detach(m_queue.drainQueuedInputs(projectId), QStringLiteral("queue drain"));
}

}  // namespace kelto
