/*
 * Connects the conversation view's controls to the shell state. A settings change first updates
 * the in-memory value inside setState, then saves just the affected keys through persist; changes
 * that matter to a running turn also mark the conversation. Links are routed by kind to the side
 * panel, the browser target or the artifact preview. The native probe and the legacy import are
 * coroutines that check, after each wait, that the state they started from still applies.
 */
#include "app/shell/shell_chat_wiring.h"

#include <QPointer>
#include <QUrl>

#include "app/accounts/kelto_window_controls.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_prompts.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/runtime_artifacts.h"
#include "app/ui/side_panel_memory.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"

namespace kelto {

namespace {

bool isWebAddress(const QString& link) {
    const QString scheme = QUrl(link.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

ShellChatWiring::ShellChatWiring(KeltoShellState& state)
    : m_state(state), m_targets(std::make_shared<ExternalChatLinkTargets>()) {}

void ShellChatWiring::setLinkTargets(std::shared_ptr<ChatLinkTargets> targets) {
    // A null argument restores the external targets, so m_targets is never null and openChatLink
    // can use it unchecked.
    m_targets = targets ? std::move(targets) : std::make_shared<ExternalChatLinkTargets>();
}

// Each call starts from an empty PreferenceChanges, so only the keys the callback sets carry
// values.
void ShellChatWiring::persist(const std::function<void(PreferenceChanges&)>& keys) {
    PreferenceChanges changes;
    keys(changes);
    m_state.persistAppPreferences(changes);
}

void ShellChatWiring::markConfigurationChanged() {
    const QString id = m_state.conversations().activeProjectId;
    // Only a busy conversation is marked, because an idle one has no run that started under the
    // old configuration. Callers run this inside their own state change.
    if (m_state.queue().conversationBusy(id)) m_state.conversations().turns.runConfigurationChanged.insert(id);
}

void ShellChatWiring::showNotice(const QString& message, const QString& title) {
    if (m_notice) {
        m_notice(message, title);
        return;
    }
    m_state.turn().showComposerNotice(message, title);
}

void ShellChatWiring::setInterfaceTheme(InterfaceTheme theme) {
    m_state.setState([&] { m_state.settings().interfaceTheme = theme; });
    persist([&](PreferenceChanges& c) { c.interfaceTheme = theme; });
}

void ShellChatWiring::setLightContrast(qint64 value) {
    m_state.setState([&] { m_state.settings().lightContrast = value; });
    // Both contrasts are saved together, the untouched one with its current value, so the stored
    // pair matches the settings.
    persist([&](PreferenceChanges& c) {
        c.lightContrast = value;
        c.darkContrast = m_state.settings().darkContrast;
    });
}

void ShellChatWiring::setDarkContrast(qint64 value) {
    m_state.setState([&] { m_state.settings().darkContrast = value; });
    persist([&](PreferenceChanges& c) {
        c.lightContrast = m_state.settings().lightContrast;
        c.darkContrast = value;
    });
}

void ShellChatWiring::setTranslucentSidebar(bool value) {
    m_state.setState([&] { m_state.settings().translucentSidebar = value; });
    persist([&](PreferenceChanges& c) { c.translucentSidebar = value; });
}

void ShellChatWiring::setDefaultOpenTarget(const QString& value) {
    m_state.setState([&] { m_state.settings().defaultOpenTarget = value; });
    persist([&](PreferenceChanges& c) { c.defaultOpenTarget = value; });
}

void ShellChatWiring::setAppLanguage(const QString& value) {
    m_state.setState([&] {
        m_state.settings().appLanguage = value;
        // Every label built after this change reads the new language.
        S::setUiLanguage(value == QLatin1String("English") ? QStringLiteral("English") : QStringLiteral("简体中文"));
    });
    persist([&](PreferenceChanges& c) { c.appLanguage = value; });
}

void ShellChatWiring::setPermissionMode(PermissionMode mode) {
    m_state.setState([&] {
        m_state.settings().permissionMode = mode;
        markConfigurationChanged();
    });
    persist([&](PreferenceChanges& c) { c.permissionMode = mode; });
}

void ShellChatWiring::setAgentExecutionMode(AgentExecutionMode mode) {
    m_state.setState([&] {
        m_state.settings().agentExecutionMode = mode;
        markConfigurationChanged();
    });
    persist([&](PreferenceChanges& c) { c.agentExecutionMode = mode; });
}

// The pick also updates the active runtime's model and context window, so usage shown against the
// window fits the new model at once instead of after the next run.
void ShellChatWiring::setSelectedModel(const QString& model) {
    m_state.setState([&] {
        ShellSettings& settings = m_state.settings();
        settings.selectedModel = model;
        settings.modelChosen = true;
        markConfigurationChanged();
        RuntimeUiState& runtime = m_state.conversations().activeRuntime;
        runtime.runtimeModel = model;
        runtime.contextWindowTokens = m_state.timelines().contextWindowForModel(model);
    });
    persist([&](PreferenceChanges& c) { c.selectedModel = model; });
}

// Off turns the raw-turn prompt off with it; on leaves it as it was.
void ShellChatWiring::setContextMemoryEnhancementEnabled(bool value) {
    m_state.setState([&] {
        m_state.settings().contextMemoryEnhancementEnabled = value;
        if (!value) m_state.settings().topicMemoryRawTurnPromptEnabled = false;
    });
    persist([&](PreferenceChanges& c) {
        c.contextMemoryEnhancementEnabled = value;
        // Read after setState, so the saved value already includes the switch-off above. Capturing
        // it earlier would store the old value.
        c.topicMemoryRawTurnPromptEnabled = m_state.settings().topicMemoryRawTurnPromptEnabled;
    });
}

// Follows the same rule as the context memory switch: off also turns the raw-turn prompt off, and
// on does not bring it back.
void ShellChatWiring::setTopicMemoryPromptEnabled(bool value) {
    m_state.setState([&] {
        m_state.settings().topicMemoryPromptEnabled = value;
        if (!value) m_state.settings().topicMemoryRawTurnPromptEnabled = false;
    });
    persist([&](PreferenceChanges& c) {
        c.topicMemoryPromptEnabled = value;
        c.topicMemoryRawTurnPromptEnabled = m_state.settings().topicMemoryRawTurnPromptEnabled;
    });
}

void ShellChatWiring::setTopicMemoryEpisodePromptEnabled(bool value) {
    m_state.setState([&] {
        m_state.settings().topicMemoryEpisodePromptEnabled = value;
        if (!value) m_state.settings().topicMemoryRawTurnPromptEnabled = false;
    });
    persist([&](PreferenceChanges& c) {
        c.topicMemoryEpisodePromptEnabled = value;
        c.topicMemoryRawTurnPromptEnabled = m_state.settings().topicMemoryRawTurnPromptEnabled;
    });
}

// Changes only its own key; the switches that can turn it off are left as they are.
void ShellChatWiring::setTopicMemoryRawTurnPromptEnabled(bool value) {
    m_state.setState([&] { m_state.settings().topicMemoryRawTurnPromptEnabled = value; });
    persist([&](PreferenceChanges& c) { c.topicMemoryRawTurnPromptEnabled = value; });
}

void ShellChatWiring::setNotificationsEnabled(bool value) {
    m_state.setState([&] { m_state.settings().notificationsEnabled = value; });
    persist([&](PreferenceChanges& c) { c.notificationsEnabled = value; });
    // Evaluated last, once the new value is in place, so the notice does not wait for the next
    // billing refresh.
    m_state.evaluateServiceNotice();
}

void ShellChatWiring::setSendWhileRunningInterrupts(bool value) {
    m_state.setState([&] { m_state.settings().sendWhileRunningInterrupts = value; });
    persist([&](PreferenceChanges& c) { c.sendWhileRunningInterrupts = value; });
}

void ShellChatWiring::setUseWorkbenchUi(bool value) {
    m_state.setState([&] { m_state.settings().useWorkbenchUi = value; });
    persist([&](PreferenceChanges& c) { c.useWorkbenchUi = value; });
    // Without a messenger the setting is still changed and saved; only the native window layout
    // call is skipped.
    if (Messenger* messenger = m_state.messenger()) {
        const KeltoWindowControls controls(messenger);
        detach(controls.setWorkbenchLayout(value), QStringLiteral("window layout"));
    }
}

void ShellChatWiring::setTerminalEnabled(bool value) {
    // Plug-in authoring runs with restricted execution whatever the switch says.
    if (m_state.conversations().activeProjectId.startsWith(QLatin1String("plugin-"))) {
        showNotice(QString::fromUtf8(kTerminalNoticeMessage), QString::fromUtf8(kTerminalNoticeTitle));
        return;
    }
    m_state.setState([&] { m_state.settings().terminalEnabled = value; });
    persist([&](PreferenceChanges& c) { c.terminalEnabled = value; });
}

// The callback remembers the conversation and model its menu was built for, so that
// pickReasoningLevel can recognise a stale pick.
std::function<void(AppReasoningLevel)> ShellChatWiring::reasoningPick() {
    const QString builtFor = m_state.conversations().activeProjectId;
    const QString builtModel = m_state.settings().selectedModel;
    return [this, builtFor, builtModel](AppReasoningLevel level) { pickReasoningLevel(builtFor, builtModel, level); };
}

void ShellChatWiring::pickReasoningLevel(const QString& builtFor, const QString& builtModel, AppReasoningLevel level) {
    const QString id = m_state.conversations().activeProjectId;
    const QString model = m_state.settings().selectedModel;
    // A menu opened in one conversation and clicked after a switch to another does nothing, and
    // neither does one whose model has changed since.
    if (id != builtFor || model != builtModel) return;
    // Levels differ by model, so one the current model does not offer is refused before anything
    // is stored.
    if (!m_state.timelines().reasoningLevelsForModel(model).contains(level)) return;
    const auto& office = m_state.turnContext().neighbours.office;
    if (office && office->binding(id)) {
        // An office document's conversation keeps a level of its own.
        m_state.setState([&] { m_state.conversations().turns.reasoningLevels.insert(id, level); });
        return;
    }
    // Outside office documents the level is a shared setting and is saved, unlike the
    // per-conversation level above.
    m_state.setState([&] { m_state.settings().reasoningLevel = level; });
    persist([&](PreferenceChanges& c) { c.reasoningLevel = level; });
}

AppReasoningLevel ShellChatWiring::effectiveReasoningLevel() const {
    const QString model = m_state.settings().selectedModel;
    return m_state.timelines().effectiveReasoning(
        model, m_state.timelines().reasoningForProject(m_state.conversations().activeProjectId));
}

QList<AppReasoningLevel> ShellChatWiring::offeredReasoningLevels() const {
    return m_state.timelines().reasoningLevelsForModel(m_state.settings().selectedModel);
}

// The authoring notice comes first, so an authoring conversation in cluster mode shows that one. A
// nullopt result means there is no notice to show.
std::optional<QString> ShellChatWiring::skillPickerNotice() const {
    const QString id = m_state.conversations().activeProjectId;
    if (id.startsWith(QLatin1String("plugin-")) || m_state.conversations().turns.jorvProfiles.contains(id)) {
        return QString::fromUtf8(kAuthoringSkillsNotice);
    }
    if (m_state.settings().agentExecutionMode == AgentExecutionMode::cluster) {
        return QString::fromUtf8(kClusterSkillsNotice);
    }
    return std::nullopt;
}

QList<ComposerSkill> ShellChatWiring::offeredSkills() const {
    QList<ComposerSkill> out;
    for (const SkillItem& skill : m_state.operations().memory().localSkills) {
        ComposerSkill offered;
        offered.name = skill.name;
        offered.summary = skill.summary;
        offered.path = skill.path;
        // A skill with a blank command is offered under its name, so the command is empty only if
        // the name is too.
        offered.command = skill.command.trimmed().isEmpty() ? skill.name : skill.command;
        offered.tags = skill.tags;
        out.append(offered);
    }
    return out;
}

QList<ComposerSkill> ShellChatWiring::chooseSkills(const QList<ComposerSkill>& skills) {
    // The new list replaces the conversation's earlier choice, so an empty list clears it.
    m_state.conversations().chosenSkills.insert(m_state.conversations().activeProjectId, skills);
    return skills;
}

void ShellChatWiring::answerPermission(const QString& decision) {
    if (decision == QLatin1String("provide_context")) {
        m_state.prompts().provideContextFromComposer();
        return;
    }
    m_state.prompts().respondToPermission(decision);
}

QSizeF ShellChatWiring::previewDialogSize(const ChatLinkWindow& window) {
    // A margin of 48 is kept up to the maximum width, and the outer clamp stops a window narrower
    // than that from giving a negative width: 30 gives 0, not -18. A screen height of 1000 gives
    // 800.
    return {std::max(0.0, std::min(kPreviewDialogMaxWidth, window.width - 48)), window.screenHeight * 0.8};
}

// The checks run from the most specific to the most general: the changes link, web addresses, then
// artifacts resolved against the active workspace root. A link that matches none of them ends in a
// notice.
void ShellChatWiring::openChatLink(const QString& link) {
    const QString id = m_state.conversations().activeProjectId;
    if (link.trimmed() == QLatin1String(kChangesLink)) {
        m_state.setState([&] { SidePanelMemory::of(id).show(InspectorTab::changes); });
        // The panel may have been collapsed by the user, in which case the selected tab would stay
        // hidden.
        m_state.setSidePanelCollapsedByUser(false);
        return;
    }
    if (isWebAddress(link)) {
        m_targets->openInBrowser(id, link.trimmed());
        return;
    }
    const std::optional<RuntimeArtifactItem> artifact =
        artifactForChatLink(link, m_state.conversations().activeRuntime.workspaceRoot);
    if (!artifact) {
        showNotice(QString::fromUtf8(kMissingArtifactNotice), QString());
        return;
    }
    // Remembered before the target is chosen, so the file is recorded whether it opens in the
    // browser, the inspector or a dialog.
    if (const auto& space = m_state.operations().neighbours().space) {
        space->rememberSpaceFile(id, artifact->absolutePath, QString::fromUtf8(kOpenedReason));
    }
    if (artifact->kind == RuntimeArtifactKind::web) {
        // The browser target receives the file as a file URL, the form ExternalChatLinkTargets
        // recognises with isLocalFile.
        m_targets->openInBrowser(id, QUrl::fromLocalFile(artifact->absolutePath).toString());
        return;
    }
    const ChatLinkWindow window = m_window ? m_window() : ChatLinkWindow{};
    if (window.width >= kInspectorPreviewWidth) {
        // Wide windows preview in the inspector, so the artifact is recorded for this conversation
        // and no dialog size is passed. The narrow path below records nothing and passes a size.
        m_state.setState([&] { m_state.conversations().turns.previewedArtifacts.insert(id, *artifact); });
        m_targets->previewArtifact(id, *artifact, std::nullopt);
        m_state.setSidePanelCollapsedByUser(false);
        return;
    }
    m_targets->previewArtifact(id, *artifact, previewDialogSize(window));
}

// Snapshots are cleared lazily, on the first read or write after the store generation changes, so
// a scroll position from one store is not applied to a conversation of another.
void ShellChatWiring::dropSnapshotsOfOldStore() {
    const quint64 store = m_state.conversations().storeGeneration();
    if (store == m_snapshotStore) return;
    m_snapshotStore = store;
    m_snapshots.clear();
}

std::optional<ChatScrollSnapshot> ShellChatWiring::scrollSnapshot(const QString& conversationId) {
    dropSnapshotsOfOldStore();
    const auto found = m_snapshots.constFind(conversationId);
    if (found == m_snapshots.constEnd()) return std::nullopt;
    return *found;
}

void ShellChatWiring::storeScrollSnapshot(const QString& conversationId, const ChatScrollSnapshot& snapshot) {
    dropSnapshotsOfOldStore();
    m_snapshots.insert(conversationId, snapshot);
}

QCoro::Task<void> ShellChatWiring::loadNativeAvailability() {
    // The loading flag also acts as a lock: a second call during a probe returns at once.
    if (!m_state.isMounted() || m_nativeLoading) co_return;
    RuntimeSessionController* runtime = m_state.runtime();
    if (!runtime) co_return;
    QPointer<KeltoShellState> state(&m_state);
    m_state.setState([this] { m_nativeLoading = true; });
    // However the command ends, the flag clears, so a failed probe can be
    // asked again.
    std::optional<RuntimeNativeAvailability> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<RuntimeNativeAvailability> loading = runtime->loadNativeAvailability();
        answer = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before any member is touched, because the shell state may have been destroyed during
    // the wait. In that case a failure is dropped as well.
    if (!state) co_return;
    if (state->isMounted()) {
        state->setState([&] {
            // A failed probe keeps the previous availability, since only a real answer overwrites
            // it.
            if (answer) m_native = *answer;
            m_nativeLoading = false;
        });
    } else {
        // An unmounted state must not go through setState, so only the flag is cleared and the
        // answer is not stored.
        m_nativeLoading = false;
    }
    // Rethrown only after the flag is cleared, so the caller sees the failure and can still try
    // again.
    if (failure) std::rethrow_exception(failure);
}

// Takes a picture of the account and store as they are now. The returned check turns false once
// the state is gone or unmounted, a switch is under way, or the generation, store or storage key
// differs.
std::function<bool()> ShellChatWiring::legacyStillCurrent() const {
    QPointer<KeltoShellState> state(&m_state);
    const qint64 generation = m_state.accountSwitch().generation();
    const quint64 store = m_state.conversations().storeGeneration();
    const std::optional<QString> key = m_state.accountSwitch().currentStorageKey();
    return [state, generation, store, key] {
        return state && state->isMounted() && state->accountSwitch().generation() == generation &&
               !state->accountSwitch().isSwitching() && state->conversations().storeGeneration() == store &&
               state->accountSwitch().currentStorageKey() == key;
    };
}

// The arguments are taken by value because the coroutine suspends and the queued write runs later;
// references to a caller's temporaries could dangle.
QCoro::Task<int> ShellChatWiring::importLegacy(LegacySessionRecovery recovery, LegacySessionSnapshot snapshot,
                                               QSet<QString> selectedIds, std::function<bool()> stillCurrent) {
    if (!stillCurrent()) throw LegacyRecoveryFailure(QString::fromUtf8(kLegacyRecheck));
    struct Outcome {
        std::optional<int> imported;
        std::exception_ptr failure;
    };
    // Shared ownership lets the queued write record its result even if this coroutine is destroyed
    // while it waits.
    auto outcome = std::make_shared<Outcome>();
    const LocalSessionStore store = m_state.conversations().sessionStore();
    // Loading, merging and saving run as one entry of the session write chain, so another queued
    // write cannot slip between the load and the save and be lost.
    m_state.conversations().enqueueSessionStoreWrite(
        [outcome, store, recovery, snapshot, selectedIds, stillCurrent]() -> QCoro::Task<void> {
            try {
                QCoro::Task<void> validating = recovery.validateUnchanged(snapshot);
                co_await validating;
                if (!stillCurrent()) throw LegacyRecoveryFailure(QString::fromUtf8(kLegacyNotImported));
                QCoro::Task<LocalSessionState> loading = store.load(true);
                const LocalSessionState current = co_await loading;
                // Checked again because the account may have switched during the load; past this
                // point the merged state is written.
                if (!stillCurrent()) throw LegacyRecoveryFailure(QString::fromUtf8(kLegacyNotImported));
                const LocalSessionState merged = snapshot.mergeInto(current, selectedIds);
                QCoro::Task<void> saving = store.save(merged);
                co_await saving;
                // Counts only projects the merge really added: 12 before and 15 after give 3, even
                // if more were selected.
                outcome->imported = int(merged.projects.size() - current.projects.size());
            } catch (...) {
                // The import's own failure goes to the page, not to the chain's log.
                outcome->failure = std::current_exception();
            }
        });
    QPointer<KeltoShellState> state(&m_state);
    QCoro::Task<void> idle = m_state.conversations().writeChain().idle();
    // The outcome is filled by the queued write, so it can be read only once the chain is idle.
    co_await idle;
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    // The save went to disk only, so the shell reloads to show the imported projects. After an
    // account switch the reload is skipped, but the count is still returned.
    if (state && stillCurrent()) {
        QCoro::Task<void> reloading = state->accountSwitch().loadLocalSessionState();
        co_await reloading;
    }
    co_return outcome->imported.value_or(0);
}

}  // namespace kelto
