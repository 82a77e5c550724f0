/*
 * Connects the shell state to the central workspace widget. The constructor gives the workspace
 * factories for its pages and header, and afterwards a state change books one re-read on a frame
 * tick, while refresh() re-reads at once. A re-read passes the section and conversation to the
 * workspace first, then new inputs and call-backs to the chat page if it still shows the active
 * conversation. The static builders gather those inputs and call-backs from the state alone, and
 * the legacy recovery entry is built apart from this cycle.
 */
#include "app/shell/views/shell_chat_workspace.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/accounts/storage_paths.h"
#include "app/accounts/views/legacy_session_recovery_view.h"
#include "app/conversation/views/chat_link_scope.h"
#include "app/conversation/views/main_workspace.h"
#include "app/conversation/views/workspace_header.h"
#include "app/shell/composer_queue_controls.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_chat_wiring.h"
#include "app/shell/shell_prompts.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "app/shell/shell_turn.h"
#include "app/ui/service_notice_notifier.h"
#include "app/ui/side_panel_memory.h"
#include "app/workbench/views/chat_changes_card.h"
#include "app/workbench/views/service_notice_banner.h"
#include "app/shell/external_open.h"
#include "engine/detach.h"

namespace kelto {

namespace {

QWidget* placeholderPage(const QString& key, const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(key);
    page->setAccessibleName(title);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(title, page);
    // The title label is named after its page: `settings-page` gives `settings-page-title`.
    label->setObjectName(key + QStringLiteral("-title"));
    label->setAccessibleName(title);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

// Returns a copy. When the list does not hold the active id, the result carries just that id, so
// callers still have a key to work with but an otherwise default item.
ProjectItem activeConversation(KeltoShellState& state) {
    if (const ProjectItem* item = state.conversations().findProject(state.conversations().activeProjectId)) {
        return *item;
    }
    ProjectItem item;
    item.id = state.conversations().activeProjectId;
    return item;
}

// A coroutine of its own, so nothing it uses lives in a call-back that the
// page may replace while the import waits.
QCoro::Task<int> importLegacyInto(QPointer<KeltoShellState> owner, LegacySessionRecovery recovery,
                                  LegacySessionSnapshot snapshot, QSet<QString> selectedIds,
                                  std::function<bool()> stillCurrent) {
    // Thrown inside a coroutine, so the failure reaches whoever awaits the task and not the code
    // that merely started it.
    if (!owner) throw LegacyRecoveryFailure(QString::fromUtf8(ShellChatWiring::kLegacyRecheck));
    QCoro::Task<int> importing =
        owner->chat().importLegacy(std::move(recovery), std::move(snapshot), std::move(selectedIds), stillCurrent);
    co_return co_await importing;
}

}  // namespace

ShellChatWorkspace::ShellChatWorkspace(KeltoShellState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("shell-chat-workspace"));
    setAccessibleName(QStringLiteral("对话工作区"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    WorkspacePageFactory pages;
    // The item passed in is not used: buildChat() takes the active conversation from the state
    // itself.
    pages.chat = [this](const ProjectItem&) { return buildChat(); };
    pages.skills = [](const QString& category) {
        return placeholderPage(QStringLiteral("skills-page"), category.isEmpty() ? QStringLiteral("技能") : category);
    };
    pages.toolConnections = [] { return placeholderPage(QStringLiteral("tool-connections-page"), "工具连接"); };
    pages.copilot = [] { return placeholderPage(QStringLiteral("copilot-workspace"), "Project Copilot"); };
    pages.settings = [](const QString& page) {
        return placeholderPage(QStringLiteral("settings-page"), page.isEmpty() ? QStringLiteral("设置") : page);
    };
    pages.header = [this](const ProjectItem& item, std::function<void(const QString&)> onAction) -> QWidget* {
        WorkspaceHeaderInputs inputs;
        inputs.title = item.title;
        inputs.onAction = std::move(onAction);
        inputs.roomy = !m_compact;
        inputs.inspectorOpen = !m_state.settings().sidePanelCollapsed;
        // The setting is read at the click and not taken from `inspectorOpen`, so repeated clicks
        // alternate even if the header has not been rebuilt in between.
        inputs.onToggleInspector = [this] {
            m_state.setSidePanelCollapsedByUser(!m_state.settings().sidePanelCollapsed);
        };
        return new WorkspaceHeader(std::move(inputs));
    };
    pages.chatLinkScope = [this](QWidget* page) -> QWidget* {
        return new ChatLinkScope([this](const QString& link) { m_state.chat().openChatLink(link); }, page);
    };

    ConversationActions actions;
    // Capturing this local reference by reference binds the call-backs to the list object itself,
    // not to the local name. They stay valid after the constructor returns, for as long as the
    // shell state keeps that list.
    ShellConversationList& list = m_state.operations().list();
    actions.moveToGroup = [&list](const QString& id, const QString& group) { list.moveProjectToGroup(id, group); };
    actions.togglePin = [&list](const QString& id) { list.togglePin(id); };
    actions.rename = [&list](const QString& id) { list.renameProject(id); };
    actions.archive = [&list](const QString& id) { list.archiveProject(id); };
    // The deletion is a task that asks first; detaching it lets the call-back return while the
    // question is still open.
    actions.confirmAndDelete = [&list](const QString& id) {
        detach(list.confirmAndDeleteProject(id), QStringLiteral("conversation delete"));
    };

    MainWorkspaceInputs inputs;
    // The section is left at its default here; refresh() or the first re-read fills it in from
    // `m_section`.
    inputs.conversation = activeConversation(m_state);
    m_workspace = new MainWorkspace(std::move(pages), std::move(actions), inputs, this);
    layout->addWidget(m_workspace);

    // With this view as the receiver, the connection ends when the view is destroyed.
    connect(&m_state, &KeltoShellState::changed, this, &ShellChatWorkspace::scheduleRefresh);
}

// Stores both values before reading, because later re-reads booked by state changes use them again
// without being told the layout or section.
void ShellChatWorkspace::refresh(bool compactLayout, AppSection section) {
    m_compact = compactLayout;
    m_section = section;
    reread();
}

void ShellChatWorkspace::scheduleRefresh() {
    if (m_frame.isActive()) return;
    // Many changes in one frame cost one re-read.
    m_frame = Clock::current().frameTicks(
        [this](qint64) {
            // Cancelled before the re-read, so the tick does not repeat and a change signalled
            // during the re-read can book a new one instead of being taken for already scheduled.
            m_frame.cancel();
            reread();
        },
        this);
}

void ShellChatWorkspace::reread() {
    // Starts from the inputs in use, so fields not set here keep their values.
    MainWorkspaceInputs inputs = m_workspace->inputs();
    inputs.section = m_section;
    inputs.conversation = activeConversation(m_state);
    // Goes before the chat update below: the workspace may call buildChat() for a new
    // conversation, which points `m_chat` at the new page.
    m_workspace->setInputs(inputs);
    // A page leaving through the entrance is no longer the conversation's.
    if (m_section != AppSection::chat && m_section != AppSection::automation) m_chat = nullptr;
    // The id check keeps one conversation's messages and composer state from being put into a page
    // built for another. The pair behind `m_reasoningFor` is overwritten in place, so the
    // call-back made in buildChat() sees the new conversation and model too.
    if (m_chat && m_chat->inputs().conversationId == m_state.conversations().activeProjectId) {
        *m_reasoningFor = {m_state.conversations().activeProjectId, m_state.settings().selectedModel};
        m_chat->setCallbacks(chatCallbacksFor(m_state));
        m_chat->setInputs(chatInputsFor(m_state, m_compact));
    }
}

// Builds the page for the active conversation and remembers it in `m_chat` for later re-reads.
// That pointer does not own the page and turns null when the page is deleted.
QWidget* ShellChatWorkspace::buildChat() {
    ShellChatWiring& wiring = m_state.chat();
    ChatListPieces pieces;
    pieces.changesCard = ChatChangesCard::listSlot([&wiring](const QString& link) { wiring.openChatLink(link); });
    ComposerPieces composerPieces;
    composerPieces.serviceNoticeBanner =
        ServiceNoticeBanner::composerSlot([](const QString& url) { detach(openExternalUrl(url), "link open"); });
    *m_reasoningFor = {m_state.conversations().activeProjectId, m_state.settings().selectedModel};
    ChatWorkspaceCallbacks callbacks = chatCallbacksFor(m_state);
    // Replaces the general reasoning call-back from chatCallbacksFor(). It shares the pair and
    // reads it when a level is picked: if the page was built under model A and a re-read has since
    // stored model B, the pick is passed on for B. Sharing also keeps the pair alive should the
    // call-back outlast this view.
    callbacks.composer.onReasoningPick = [&wiring, built = m_reasoningFor](AppReasoningLevel level) {
        wiring.pickReasoningLevel(built->first, built->second, level);
    };
    auto* chat = new ChatWorkspace(&m_state.conversations().composer, chatInputsFor(m_state, m_compact),
                                   std::move(callbacks), pieces.filled(), ComposerPieces::withStandIns(composerPieces));
    chat->setObjectName(QStringLiteral("chat-workspace"));
    m_chat = chat;
    return chat;
}

// Takes a snapshot of the state for one conversation. The active id is read once and used for the
// lookups by id, while the `active...` calls on the prompts and inputs work out the conversation
// themselves, so the state must not switch conversation part way through.
ChatWorkspaceInputs ShellChatWorkspace::chatInputsFor(KeltoShellState& state, bool compactLayout) {
    ShellConversations& conversations = state.conversations();
    const ShellTurnRecords& turns = conversations.turns;
    ShellChatWiring& wiring = state.chat();
    ShellPrompts& prompts = state.prompts();
    const QString id = conversations.activeProjectId;

    ChatWorkspaceInputs in;
    in.conversationId = id;
    in.messages = conversations.messages.value(id);
    in.runtime = conversations.activeRuntime;
    in.runActive = state.turn().activeShellRunning();
    in.answerStreaming = turns.answerStreaming.contains(id);
    in.thinkingActive = turns.thinking.contains(id);
    in.reasoningStreaming = in.thinkingActive;
    in.reasoningText = turns.reasoningText.value(id);
    // Micros become whole milliseconds, rounded down: 1234567 gives 1234. Without an entry the
    // field keeps its default, so a missing time is not passed off as time zero.
    if (turns.thinkingStartMicros.contains(id)) in.reasoningStartedAtMs = turns.thinkingStartMicros.value(id) / 1000;
    if (turns.thinkingUpdateMicros.contains(id)) in.reasoningUpdatedAtMs = turns.thinkingUpdateMicros.value(id) / 1000;
    in.revision = turns.scrollPulses.value(id);
    in.permission = prompts.activeProjectPermissionApproval();
    in.processEntries = turns.processEntries.value(id);
    in.initialSnapshot = wiring.scrollSnapshot(id);
    in.roomy = !compactLayout;

    ComposerInputs& c = in.composer;
    c.availableSkills = wiring.offeredSkills();
    c.selectedSkills = conversations.chosenSkills.value(id);
    c.skillRestriction = wiring.skillPickerNotice();
    c.models = state.accountSwitch().modelMenu();
    c.selectedModel = state.settings().selectedModel;
    c.workspaceRoot = conversations.activeRuntime.workspaceRoot;
    c.attachments = conversations.composerAttachments;
    c.permissionMode = state.settings().permissionMode;
    c.permissionVisible = prompts.activePermissionRequest();
    c.permissionPending = prompts.activeProjectPermissionState() == PermissionState::pending;
    c.permissionTitle = prompts.activeProjectPermissionTitle();
    c.permissionBody = prompts.activeProjectPermissionBody();
    c.clarificationPending = prompts.activeClarificationRequest();
    c.clarificationTitle = prompts.activeProjectClarificationTitle();
    c.clarificationBody = prompts.activeProjectClarificationBody();
    // The notice comes from one shared notifier and not from the conversation, so it is the same
    // whichever one is active. With no notice the field stays unset.
    if (const auto& notice = ServiceNoticeNotifier::instance().value()) c.serviceNotice = QVariant::fromValue(*notice);
    c.busy = state.queue().conversationBusy(id);
    c.voiceListening = state.operations().inputs().activeVoiceListening();
    // An idle conversation still gets queue controls while inputs wait: with two inputs left in a
    // paused queue after the run has ended, they can still be shown. Idle with an empty queue
    // leaves the field unset.
    if (c.busy || !conversations.queuedInputs.value(id).isEmpty()) {
        ComposerQueueControls queue;
        setQueuedInputs(queue, conversations.queuedInputs.value(id));
        queue.paused = conversations.queuePaused.contains(id);
        // Sends through the same submitInput() as the normal send, but with the interrupt flag set
        // on the request. It captures the state and not `conversations`, so it acts on what the
        // state holds when it is called.
        queue.interrupt = [&state] {
            SubmitRequest request;
            request.interrupt = true;
            detach(state.turn().submitInput(request), QStringLiteral("interrupting send"));
        };
        c.queueControls = queue;
    }
    // This is one count for the whole shell, not looked up by id, so preparing images anywhere
    // sets it.
    c.preparingImages = turns.attachmentsPreparing > 0;
    c.goalActive = prompts.pursuitGoalEnabled(id);
    c.reasoningLevel = wiring.effectiveReasoningLevel();
    c.reasoningLevels = wiring.offeredReasoningLevels();
    // Conversation id and model joined by a line break: `c1` with model `m` gives `c1`, a break,
    // then `m`. The value differs as soon as either of the two changes.
    c.reasoningRecord = QVariant(id + QLatin1Char('\n') + state.settings().selectedModel);
    // Depends on `in.messages` having been filled above.
    c.emptyConversation = in.messages.isEmpty();
    c.enterInterrupts = state.settings().sendWhileRunningInterrupts;
    c.configPendingNextTurn = turns.runConfigurationChanged.contains(id);
    return in;
}

// The call-backs hold references to the state and its parts and not to the view, so they must not
// be called once the state is gone. Long operations are started as detached tasks, each with a
// label, so the user interface does not wait for them.
ChatWorkspaceCallbacks ShellChatWorkspace::chatCallbacksFor(KeltoShellState& state) {
    ShellChatWiring& wiring = state.chat();
    ChatWorkspaceCallbacks cb;
    cb.onSnapshot = [&wiring](const QString& id, const ChatScrollSnapshot& snapshot) {
        wiring.storeScrollSnapshot(id, snapshot);
    };
    // The active conversation is looked up when the decision arrives, not when the call-back is
    // made; the goal call-backs below do the same.
    cb.onPermissionDecision = [&state](const QString& decision) {
        detach(state.prompts().submitPermissionApprovalDecision(state.conversations().activeProjectId, decision),
               QStringLiteral("permission answer"));
    };
    ShellMessageActions& actions = state.operations().actions();
    cb.message.retry = [&actions](int index) { detach(actions.retryAssistantAnswer(index), "retry"); };
    cb.message.feedback = [&actions](int index) { detach(actions.feedbackAssistantAnswer(index), "feedback"); };
    cb.onEditMessage = [&actions](int index) { actions.editUserMessage(index); };

    ComposerCallbacks& c = cb.composer;
    ShellComposerInputs& inputs = state.operations().inputs();
    c.onSelectedSkillsChanged = [&wiring](const QList<ComposerSkill>& skills) { wiring.chooseSkills(skills); };
    c.onRefreshSkills = [&state] { return state.operations().memory().reloadLocalSkills(); };
    c.onModelPick = [&wiring](const QString& model) { wiring.setSelectedModel(model); };
    // The general version; buildChat() puts its own in place of this one for the page it builds.
    c.onReasoningPick = wiring.reasoningPick();
    c.onPermissionModeChanged = [&wiring](PermissionMode mode) { wiring.setPermissionMode(mode); };
    c.onApprove = [&wiring] { wiring.answerPermission(QStringLiteral("approve")); };
    c.onDeny = [&wiring] { wiring.answerPermission(QStringLiteral("deny")); };
    c.onProvideContext = [&wiring] { wiring.answerPermission(QStringLiteral("provide_context")); };
    c.onSubmit = [&state] { detach(state.turn().submitInput(), QStringLiteral("send")); };
    c.onCancelRun = [&state] { detach(state.turn().cancelActiveRun(), QStringLiteral("stop")); };
    c.onToggleVoice = [&inputs] { detach(inputs.toggleVoiceInput(), QStringLiteral("voice input")); };
    c.onAddAttachment = [&inputs] { detach(inputs.addAttachment(), QStringLiteral("attachment")); };
    c.onCaptureApplication = [&inputs] { detach(inputs.captureApplication(), QStringLiteral("capture")); };
    c.onChooseWorkspace = [&state] {
        detach(state.operations().folder().chooseWorkspace(), QStringLiteral("workspace folder"));
    };
    c.onAddAttachmentPaths = [&inputs](const QStringList& paths) { inputs.addAttachmentPaths(paths); };
    // This lambda is itself a coroutine. It uses the captured `inputs` before it waits and just
    // the local result afterwards. The plain bool is wrapped on return, so a paste that took
    // nothing yields a held false and not an empty optional.
    c.onPasteAttachments = [&inputs]() -> QCoro::Task<std::optional<bool>> {
        QCoro::Task<bool> pasting = inputs.pasteAttachments();
        const bool pasted = co_await pasting;
        co_return pasted;
    };
    c.onRemoveAttachment = [&inputs](const AttachmentItem& item) { inputs.removeAttachment(item.path); };
    c.onSetGoal = [&state](bool enabled) {
        state.prompts().setPursuitGoalForProject(state.conversations().activeProjectId, enabled);
    };
    c.onEndGoal = [&state] { state.prompts().setPursuitGoalForProject(state.conversations().activeProjectId, false); };
    return cb;
}

// Reads the storage key, the account and the check for being still current at once, so they all
// describe the account signed in when the entry is built. The page itself follows from the event
// loop, and by then the account may have changed, which is why the check is asked again there.
QWidget* ShellChatWorkspace::buildLegacyRecovery(KeltoShellState& state, QWidget* parent) {
    const QString key = state.accountSwitch().currentStorageKey().value_or(QString());
    const std::function<bool()> stillCurrent = state.chat().legacyStillCurrent();
    const std::optional<AccountSession> account = state.turnContext().account();
    // The email names the target if there is one, otherwise the account id; with nobody signed in
    // the text is empty.
    const QString target = account ? account->email.value_or(account->accountId) : QString();

    auto* entry = new QWidget(parent);
    entry->setObjectName(QStringLiteral("legacy-recovery-entry"));
    entry->setAccessibleName(QStringLiteral("旧记录恢复"));
    auto* layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* preparing = new QLabel(QStringLiteral("正在准备旧记录恢复入口…"), entry);
    preparing->setObjectName(QStringLiteral("legacy-recovery-preparing"));
    preparing->setAccessibleName(preparing->text());
    layout->addWidget(preparing);

    // Both are guarded because the deferred step and the later import run after this function has
    // returned, when the entry or the shell may already be gone.
    QPointer<QWidget> guard(entry);
    QPointer<KeltoShellState> owner(&state);
    // The data folder is looked up on a later turn, so the entry paints first.
    QTimer::singleShot(0, entry, [guard, owner, preparing, key, target, stillCurrent] {
        // On any of these, or with no data folder below, the function stops and the preparing line
        // stays as it is.
        if (!guard || !owner || !stillCurrent()) return;
        const std::optional<QString> root = appDataPathOrNull();
        if (!root) return;
        const LegacySessionRecovery recovery(*root);
        auto* view = new LegacySessionRecoveryView(
            recovery, target, stillCurrent,
            [owner, recovery, stillCurrent](LegacySessionSnapshot snapshot, QSet<QString> selectedIds) {
                // The import runs in a free coroutine that takes its own copies of the recovery
                // and the check, so it can go on if this page and its call-back are replaced
                // meanwhile.
                return importLegacyInto(owner, recovery, std::move(snapshot), std::move(selectedIds), stillCurrent);
            },
            guard);
        view->setObjectName(QStringLiteral("legacy-recovery-") + key);
        guard->layout()->replaceWidget(preparing, view);
        preparing->deleteLater();
    });
    return entry;
}

}  // namespace kelto
