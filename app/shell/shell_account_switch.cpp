/*
 * Moves the shell from one account to another in two stages. The synchronous stage raises the
 * generation, retires the old file space and stops running work; the queued stage writes the
 * retired drafts, flushes the old conversations, opens the new stores, installs them in one state
 * change and then loads the stored session. Since other switches can begin during any wait, the
 * queued stage compares its generation with the current one after its waits and gives up when it
 * is outdated. Runtime information loads beside this under its own counter.
 */
#include "app/shell/shell_account_switch.h"

#include <QPointer>

#include <exception>

#include "app/accounts/storage_paths.h"
#include "app/shell/file_space_backfill.h"
#include "app/shell/model_menu.h"
#include "app/ui/safe_asr_error_message.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/worker.h"

namespace kelto {

ShellAccountSwitch::ShellAccountSwitch(ShellConversations& conversations, ShellSettings& settings,
                                       FileSpaceFactory& fileSpace, AccountSwitchHooks hooks, QObject* parent)
    : QObject(parent),
      m_conversations(conversations),
      m_settings(settings),
      m_fileSpace(fileSpace),
      m_hooks(std::move(hooks)),
      m_modelMenu(modelmenu::automatic()) {}

ShellAccountSwitch::~ShellAccountSwitch() = default;

bool ShellAccountSwitch::isCurrent(qint64 generation) const { return m_hooks.mounted() && m_generation == generation; }

std::optional<AccountStorageIdentity> ShellAccountSwitch::identityForAccount(
    const std::optional<AccountSession>& account) const {
    if (!account) return std::nullopt;
    // An empty server address counts as missing, so both cases fall back to the sign-in address.
    const QString server = account->serverBaseUrl && !account->serverBaseUrl->isEmpty() ? *account->serverBaseUrl
                                                                                        : m_hooks.signInBaseUrl();
    return accountStorageIdentityFor(*account, server);
}

void ShellAccountSwitch::retireFileSpace() {
    // The sync is disposed at once, while the desk, workbench and store may still hold unsaved
    // drafts and are kept for checkpointRetiredOfficeWorkbenches().
    if (m_spaceSync) m_spaceSync->dispose();
    m_spaceSync.reset();
    std::shared_ptr<OfficeWorkbenchPort> workbench = std::move(m_officeWorkbench);
    std::shared_ptr<SpaceStorePort> store = std::move(m_spaceStore);
    std::shared_ptr<SpaceDeskPort> desk = std::move(m_spaceDesk);
    m_officeWorkbench.reset();
    m_spaceStore.reset();
    m_spaceDesk.reset();
    // The store must be disposed once only. With a workbench it belongs to the office entry below
    // and the desk's entry gets null; without one the desk's entry carries it.
    if (desk) m_retiredSpaces.append({desk, workbench ? nullptr : store});
    if (workbench && store) {
        workbench->suspend();
        // Each retired office holds input once, and its disposal releases it once, so two quick
        // switches with open workbenches need two releases.
        if (m_hooks.holdInput) m_hooks.holdInput();
        m_retiredOffices.append({workbench, store});
        return;
    }
    if (workbench) workbench->dispose();
    if (!desk && store) store->dispose();
}

QCoro::Task<void> ShellAccountSwitch::switchAccountSession(std::optional<AccountSession> account, bool force) {
    // An incomplete identity fails here, before anything changed.
    const std::optional<AccountStorageIdentity> identity = identityForAccount(account);
    const std::optional<QString> key = identity ? std::optional<QString>(identity->key()) : std::nullopt;
    // The current key changes only when a switch installs its stores. Going from A to B and back
    // to A while B is still opening would find A as the current key, so a running switch rules out
    // the shortcut. A failed one does too, which lets the same account be tried again.
    if (!force && !m_switching && !m_switchFailed && key == m_currentStorageKey) co_return;

    // Raised before queueing, so a switch already under way becomes outdated now and not only when
    // this one gets its turn.
    const qint64 generation = ++m_generation;
    retireFileSpace();
    m_hooks.jorvSharedChannel().bind(key, account ? std::optional<QString>(account->accountId) : std::nullopt);
    m_hooks.jorvService().activate(identity, generation);
    if (m_hooks.cancelVoiceInput) m_hooks.cancelVoiceInput();
    if (m_hooks.stopRuns) m_hooks.stopRuns();
    if (m_hooks.mounted()) m_hooks.stateChange([this] { m_switching = true; });

    QPointer<ShellAccountSwitch> self(this);
    // The chain's state can outlive this object, so the queued write checks a guarded pointer
    // before touching it.
    m_chain.enqueue([self, account, generation]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> running = self->runBody(account, generation);
        co_await running;
    });
    // Failures are caught inside the chain, so this wait ends normally even when the switch
    // failed.
    QCoro::Task<void> tail = m_chain.idle();
    co_await tail;
}

QCoro::Task<void> ShellAccountSwitch::runBody(std::optional<AccountSession> account, qint64 generation) {
    QPointer<ShellAccountSwitch> self(this);
    try {
        QCoro::Task<void> running = body(std::move(account), generation);
        co_await running;
    } catch (const std::exception&) {
        // Only the newest switch may show an error; an outdated one would cover the state of its
        // successor. Office entries leave their list only after their drafts are written, so any
        // that remain select the drafts message.
        if (self && self->isCurrent(generation)) {
            self->m_switchFailed = true;
            self->m_hooks.setStartupError(
                QString::fromUtf8(self->m_retiredOffices.isEmpty() ? kSessionOpenFailed : kOfficeDraftsFailed));
        }
        // Passed on so that the chain writes the diagnostic.
        throw;
    }
}

QCoro::Task<void> ShellAccountSwitch::body(std::optional<AccountSession> account, qint64 generation) {
    QPointer<ShellAccountSwitch> self(this);
    auto current = [self, generation] { return self && self->isCurrent(generation); };

    // Comes before any replacement: if writing a draft throws, the old session store and account
    // id stay in place and the unsaved editors stay in their lists.
    QCoro::Task<void> checkpoint = checkpointRetiredOfficeWorkbenches();
    co_await checkpoint;
    if (!current()) co_return;

    if (m_currentAccountId) {
        // The old account's composer and pending project changes must be written while its session
        // store is still installed; after the state change below they would go to the new
        // account's store.
        if (m_hooks.saveActiveComposerState) m_hooks.saveActiveComposerState();
        QCoro::Task<void> flushed = m_conversations.flushPendingActiveProjectPersistence();
        co_await flushed;
        if (!current()) co_return;
    }

    // Signed out, the shell keeps this in-memory store and gets neither a workspace folder nor a
    // file space.
    LocalSessionStore store = LocalSessionStore::inMemory();
    std::optional<QString> workspaceFolder;
    std::shared_ptr<SpaceStorePort> spaceStore;
    if (account) {
        const QString server = identityForAccount(account)->server();
        store =
            m_hooks.openStore ? m_hooks.openStore(*account, server) : LocalSessionStore::forAccount(*account, server);
        QCoro::Task<QString> fileTask = store.file();
        const QString sessionFile = co_await fileTask;
        if (!current()) co_return;
        const QString folder = defaultWorkspacePath(sessionFile);
        auto made = runOnWorker([folder] { createPrivateFolders(folder); });
        co_await made;
        if (!current()) co_return;
        workspaceFolder = folder;
        spaceStore = m_fileSpace.makeStore(sessionFileSpacePath(sessionFile));
        if (spaceStore) {
            try {
                QCoro::Task<void> loading = spaceStore->load();
                co_await loading;
            } catch (const std::exception& error) {
                // A file space that fails to load does not stop the switch; the store reports the
                // error and is installed all the same.
                spaceStore->reportSyncError(errorTextForm(error));
            }
        }
    }
    if (!current()) {
        // Nothing else refers to this store yet, so it is disposed here when a newer switch has
        // taken over.
        if (spaceStore) spaceStore->dispose();
        co_return;
    }

    // Everything changes in one notification, so listeners don't see the new store beside the old
    // account id. The order matters inside: sync and workbench are made from the store, and the
    // desk from both the store and the workbench.
    m_hooks.stateChange([&] {
        m_conversations.setSessionStore(store);
        ++m_storeGeneration;
        m_spaceStore = spaceStore;
        if (spaceStore) {
            m_spaceSync = m_fileSpace.makeSync(spaceStore);
            m_officeWorkbench = m_fileSpace.makeOfficeWorkbench(spaceStore);
            m_spaceDesk = m_fileSpace.makeDesk(spaceStore, m_officeWorkbench);
        }
        m_currentAccountId = account ? std::optional<QString>(account->accountId) : std::nullopt;
        m_currentStorageKey = account ? std::optional<QString>(identityForAccount(account)->key()) : std::nullopt;
        m_runtimeInformation.reset();
        // Drops a runtime information load still running for the previous account.
        ++m_runtimeInformationGeneration;
        m_modelMenu = modelmenu::automatic();
        m_settings.selectedModel = QStringLiteral("auto");
        m_settings.modelChosen = false;
        m_conversations.defaultWorkspaceRoot = workspaceFolder.value_or(defaultWorkspacePath());
        m_conversations.resetLocalConversationState();
        // The reset has just replaced the conversation state, so the account's folder is set
        // afterwards, in the active runtime and in the stored view of the same conversation.
        if (workspaceFolder) {
            m_conversations.activeRuntime.workspaceRoot = *workspaceFolder;
            m_conversations.runtimeViews.insert(m_conversations.activeProjectId, m_conversations.activeRuntime);
        }
    });

    if (account) {
        // Detached, so a slow runtime lookup does not keep the switch from finishing. It starts
        // after the account id is set because it compares that id when its result arrives.
        detach(loadRuntimeInfo(), QStringLiteral("runtime information load"));
        QCoro::Task<void> loading = loadLocalSessionState();
        co_await loading;
    }
    if (!current()) co_return;
    // Clears the startup error only if an earlier switch had failed, so a message from elsewhere
    // is left alone.
    if (m_switchFailed) m_hooks.setStartupError(std::nullopt);
    m_switchFailed = false;
    m_hooks.stateChange([this] { m_switching = false; });
}

QCoro::Task<void> ShellAccountSwitch::loadLocalSessionState() {
    QPointer<ShellAccountSwitch> self(this);
    const LocalSessionStore store = m_conversations.sessionStore();
    const quint64 storeGeneration = m_storeGeneration;
    const qint64 generation = m_generation;
    // Checks the store generation as well as the account generation, so a state read from one
    // store is not installed over another.
    auto current = [self, storeGeneration, generation] {
        return self && self->m_hooks.mounted() && self->m_storeGeneration == storeGeneration &&
               self->m_generation == generation;
    };
    QCoro::Task<LocalSessionState> loading = store.load();
    LocalSessionState state = co_await loading;
    if (!current()) co_return;
    const qint64 now = Clock::current().epochMicros();
    // The lists are shared, not copied, until either side changes them.
    const LocalSessionState stored = state;
    auto preparing =
        runOnWorker([state = std::move(state), now] { return ShellConversations::prepareLoadedSession(state, now); });
    PreparedSession prepared = co_await preparing;
    if (!current()) co_return;
    m_hooks.stateChange([this, &prepared] {
        if (const std::optional<QString> model = m_conversations.installLoadedSession(prepared)) {
            // A model restored from the session counts as chosen, which modelmenu::select() takes
            // into account when the catalog arrives.
            m_settings.selectedModel = *model;
            m_settings.modelChosen = true;
        }
    });
    // What earlier runs worked on reaches the account's file space.
    if (m_spaceSync) detach(backfillFileSpace(m_spaceSync, stored), QStringLiteral("file space backfill"));
    if (m_hooks.refreshMemorySurface) {
        QCoro::Task<void> refreshing = m_hooks.refreshMemorySurface();
        co_await refreshing;
    }
}

QCoro::Task<void> ShellAccountSwitch::loadRuntimeInfo() {
    QPointer<ShellAccountSwitch> self(this);
    // Each load takes a new number, so of two overlapping loads only the later one may apply its
    // result, whichever finishes first.
    const qint64 generation = ++m_runtimeInformationGeneration;
    const std::optional<QString> accountId = m_currentAccountId;
    QCoro::Task<std::optional<RuntimeInfo>> loading =
        m_hooks.loadRuntimeInfo(m_hooks.runtimeAccess ? m_hooks.runtimeAccess() : RuntimeAccountAccess{},
                                m_hooks.mcpOwner ? m_hooks.mcpOwner() : std::nullopt);
    const std::optional<RuntimeInfo> result = co_await loading;
    if (!self || !m_hooks.mounted() || m_runtimeInformationGeneration != generation ||
        m_currentAccountId != accountId) {
        co_return;
    }
    const bool succeeded = result && result->catalogAvailable;
    bool persist = false;
    m_hooks.stateChange([&] {
        // A failed refresh keeps the information and menu of an earlier success; only without one
        // does the menu become the unsynced one.
        if (!succeeded && m_runtimeInformation) return;
        m_runtimeInformation = succeeded ? result : std::nullopt;
        if (!succeeded) {
            m_modelMenu = modelmenu::unsynced(m_settings.selectedModel);
            return;
        }
        m_modelMenu = modelmenu::fromCatalog(*result, m_settings.selectedModel);
        const modelmenu::Selection selection =
            modelmenu::select(*result, m_settings.selectedModel, m_settings.modelChosen);
        m_settings.selectedModel = selection.selectedModel;
        m_settings.modelChosen = selection.modelChosen;
        m_conversations.activeRuntime.runtimeModel = selection.selectedModel;
        persist = selection.persist;
        if (selection.contextWindow) {
            // Copied after runtimeModel was set, so the copy handed to setRuntimeForProject()
            // carries both the new model and the new context window.
            RuntimeUiState runtime = m_conversations.activeRuntime;
            runtime.contextWindowTokens = *selection.contextWindow;
            m_conversations.setRuntimeForProject(m_conversations.activeProjectId, runtime);
        }
    });
    // Saved after the state change, and only when the selection asks for it.
    if (persist) {
        if (m_hooks.persistSelectedModelPreference) m_hooks.persistSelectedModelPreference(m_settings.selectedModel);
        m_conversations.persistSelectedModel(m_settings.selectedModel);
    }
}

QCoro::Task<void> ShellAccountSwitch::checkpointRetiredOfficeWorkbenches() {
    QPointer<ShellAccountSwitch> self(this);
    while (self && !m_retiredSpaces.isEmpty()) {
        // The copy keeps desk and store alive across the wait. The entry is removed last, so a
        // checkpoint that throws leaves it first in the list for the next attempt.
        const RetiredSpace retired = m_retiredSpaces.first();
        QCoro::Task<void> drafts = retired.desk->checkpointTextDrafts();
        co_await drafts;
        if (!self) co_return;
        retired.desk->dispose();
        // Null when a workbench shares the store; the second loop then disposes it, after the
        // office drafts are written.
        if (retired.store) retired.store->dispose();
        m_retiredSpaces.removeFirst();
    }
    while (self && !m_retiredOffices.isEmpty()) {
        const RetiredOffice retired = m_retiredOffices.first();
        QCoro::Task<void> drafts = retired.workbench->checkpointDirtyTabs();
        co_await drafts;
        if (!self) co_return;
        retired.workbench->dispose();
        retired.store->dispose();
        if (m_hooks.releaseInput) m_hooks.releaseInput();
        m_retiredOffices.removeFirst();
    }
}

// Unlike a switch, this runs no checkpoint: current and retired objects are disposed directly.
// Users of a store go before the store itself, and each retired office gives back its hold on
// input.
void ShellAccountSwitch::disposeFileSpaces() {
    if (m_spaceSync) m_spaceSync->dispose();
    if (m_spaceDesk) m_spaceDesk->dispose();
    if (m_officeWorkbench) m_officeWorkbench->dispose();
    if (m_spaceStore) m_spaceStore->dispose();
    m_spaceSync.reset();
    m_spaceDesk.reset();
    m_officeWorkbench.reset();
    m_spaceStore.reset();
    for (const RetiredSpace& retired : m_retiredSpaces) {
        retired.desk->dispose();
        if (retired.store) retired.store->dispose();
    }
    m_retiredSpaces.clear();
    for (const RetiredOffice& retired : m_retiredOffices) {
        retired.workbench->dispose();
        retired.store->dispose();
        if (m_hooks.releaseInput) m_hooks.releaseInput();
    }
    m_retiredOffices.clear();
}

}  // namespace kelto
