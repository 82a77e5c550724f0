/*
 * Holds the shell's conversation lists and per-conversation maps in memory and turns changes to
 * them into session store writes. The persist functions copy the current store and the values to
 * save at the moment of the call and pass a closure to the write chain, so later changes to the
 * model do not alter a queued write; the active conversation's id first waits behind a timer.
 * Loading takes two steps: prepareLoadedSession converts a stored state without touching members,
 * then installLoadedSession merges the result into the live model. The maps are keyed by
 * conversation id, and activeProjectId, activeRuntime and composerAttachments mirror the entry of
 * the conversation on screen, so they have to change together.
 */
#include "app/shell/shell_conversations.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "app/shell/conversation_conversions.h"
#include "app/ui/string_table.h"
#include "engine/date_time.h"
#include "engine/text.h"

namespace kelto {

namespace {

ProjectGroup defaultGroup() {
    // The two flags are locked and collapsed, in that order, and the missing root makes the group
    // use the default workspace.
    return {QString::fromLatin1(ProjectGroup::kBuiltInId), QString::fromUtf8(ProjectGroup::kBuiltInTitle), true, false,
            std::nullopt};
}

QString idleSummary() { return S::isEn() ? QStringLiteral("Idle") : QStringLiteral("待命"); }

}  // namespace

ShellConversations::ShellConversations(QString defaultRoot)
    : activeRuntime(RuntimeUiState::initial(defaultRoot)), defaultWorkspaceRoot(std::move(defaultRoot)) {
    groups = {defaultGroup()};
    projects = {{QString::fromLatin1(kDefaultProjectId), S::newChat(), S::justNow(),
                 QString::fromLatin1(ProjectGroup::kBuiltInId), false, false}};
    messages.insert(QString::fromLatin1(kDefaultProjectId), seedMessages());
}

QList<ChatMessage> ShellConversations::seedMessages() {
    ChatMessage question;
    question.author = QStringLiteral("你");
    question.text = QStringLiteral("参考成熟桌面助手的设计，把这个 GUI 改得更实用。");
    question.kind = ChatMessageKind::user;
    ChatMessage answer;
    answer.author = QStringLiteral("Kelto");
    answer.text = QStringLiteral(
        "我会保留项目侧栏和底部输入，把模型状态、权限、上下文、设置与附件入口做成可直接工作的桌面应用。");
    answer.kind = ChatMessageKind::assistant;
    return {question, answer};
}

// Both entries are filed under activeProjectId, so call this before switching conversations;
// afterwards the old draft would land under the new id.
void ShellConversations::saveActiveComposerState() {
    drafts.insert(activeProjectId, composer.text());
    attachments.insert(activeProjectId, composerAttachments);
}

// The pointer refers to an element of `projects` and must not be kept across a change to that
// list. Null means the id is not listed.
const ProjectItem* ShellConversations::findProject(const QString& id) const {
    for (const ProjectItem& item : projects) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// The built-in group answers with the default root even if a root is stored on it. Another group's
// root counts when it is not blank; an unknown group also falls back to the default.
QString ShellConversations::workspaceForProjectGroup(const QString& groupId) const {
    if (groupId == QLatin1String(ProjectGroup::kBuiltInId)) return defaultWorkspaceRoot;
    for (const ProjectGroup& group : groups) {
        if (group.id != groupId) continue;
        if (const std::optional<QString> root = savedWorkspaceRoot(group.workspaceRoot)) return *root;
        break;
    }
    return defaultWorkspaceRoot;
}

// A blank path counts as no path, so callers can chain fallbacks on the optional alone. The path
// comes back trimmed.
std::optional<QString> ShellConversations::savedWorkspaceRoot(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    const QString trimmedPath = text::trimmed(*path);
    if (trimmedPath.isEmpty()) return std::nullopt;
    return trimmedPath;
}

// The view starts from a copy of activeRuntime, not from the conversation's own entry in
// runtimeViews, and nothing is stored here. A running conversation gets the running status and
// summary but still the idle route and an empty trace. An id that is not listed is treated as part
// of the built-in group.
RuntimeUiState ShellConversations::idleRuntimeForProject(const QString& id) const {
    const ProjectItem* item = findProject(id);
    const QString groupId = item && item->groupId ? *item->groupId : QString::fromLatin1(ProjectGroup::kBuiltInId);
    const bool isRunning = running.contains(id);
    RuntimeUiState::Changes changes;
    changes.route = QStringLiteral("idle");
    changes.taskSummary = isRunning ? S::statusRunning() : idleSummary();
    changes.status = isRunning ? QStringLiteral("running") : QStringLiteral("ready");
    changes.trace = QList<RuntimeTraceItem>{};
    changes.workspaceRoot = workspaceForProjectGroup(groupId);
    return activeRuntime.copyWith(changes);
}

void ShellConversations::setRuntimeForProject(const QString& id, const RuntimeUiState& state) {
    runtimeViews.insert(id, state);
    // activeRuntime duplicates the active conversation's entry, so both are updated here to keep
    // them from drifting apart.
    if (id == activeProjectId) activeRuntime = state;
}

void ShellConversations::setSessionStore(LocalSessionStore store) {
    m_store = std::move(store);
    // The counter lets code that waited across a store change notice it by comparing the value
    // before and after. A pending save of the active id is left alone and still goes to the store
    // it captured.
    ++m_storeGeneration;
}

void ShellConversations::enqueueSessionStoreWrite(SessionWriteChain::Write write) { m_chain.enqueue(std::move(write)); }

void ShellConversations::persistActiveProject() {
    // Store and id are captured now rather than when the timer fires, so a store change during the
    // delay cannot redirect this save. Each call replaces the previous pair and restarts the
    // delay: with calls at 0 and 200 ms, one write is queued at 590 ms, carrying the second id.
    m_pendingStore = m_store;
    m_pendingId = activeProjectId;
    m_saveTimer.cancel();
    m_saveTimer =
        Clock::current().singleShot(kActiveProjectDebounceMs, [this] { enqueuePendingActiveProjectPersistence(); });
}

void ShellConversations::enqueuePendingActiveProjectPersistence() {
    m_saveTimer.cancel();
    std::optional<LocalSessionStore> store = std::move(m_pendingStore);
    std::optional<QString> id = std::move(m_pendingId);
    // Moving out of an optional leaves it engaged, so the resets are needed. Without them
    // hasPendingActiveProjectSave would stay true and the next call would queue a write from
    // moved-from values.
    m_pendingStore.reset();
    m_pendingId.reset();
    if (!store || !id) return;
    // The coroutine reads store and id from the closure, not from its own frame, so the closure
    // has to stay alive until the write has finished. The same holds for the other writes queued
    // below.
    enqueueSessionStoreWrite([store = *store, id = *id]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setActiveProject(id);
        co_await written;
    });
}

// Queues the waiting save at once, if there is one, then waits on the chain as a whole, so writes
// queued earlier are waited for too.
QCoro::Task<void> ShellConversations::flushPendingActiveProjectPersistence() {
    enqueuePendingActiveProjectPersistence();
    QCoro::Task<void> idle = m_chain.idle();
    co_await idle;
}

QCoro::Task<void> ShellConversations::persistActiveProjectNow() {
    // A debounced save that is still waiting is flushed with the store and id it captured, and no
    // second write is added. The current store and active id are used only when nothing is
    // waiting.
    if (m_pendingId) {
        QCoro::Task<void> flushed = flushPendingActiveProjectPersistence();
        co_await flushed;
        co_return;
    }
    enqueueSessionStoreWrite([store = m_store, id = activeProjectId]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setActiveProject(id);
        co_await written;
    });
    QCoro::Task<void> idle = m_chain.idle();
    co_await idle;
}

void ShellConversations::persistProjectMessages(const QString& id) {
    QList<LocalChatMessage> stored;
    // value() yields an empty list for an unknown id without adding an entry to the map, unlike
    // messagesForProject. The store is then asked to replace the messages with an empty list.
    for (const ChatMessage& message : messages.value(id)) stored.append(localMessage(message));
    enqueueSessionStoreWrite([store = m_store, id, stored = std::move(stored)]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.replaceMessages(id, stored);
        co_await written;
    });
}

void ShellConversations::persistProjectTitle(const QString& id, const QString& title) {
    const QString trimmedTitle = text::trimmed(title);
    // A blank title queues nothing, so the stored title stays as it is.
    if (trimmedTitle.isEmpty()) return;
    enqueueSessionStoreWrite([store = m_store, id, trimmedTitle]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setProjectTitle(id, trimmedTitle);
        co_await written;
    });
}

void ShellConversations::persistProjectItem(const ProjectItem& item, const std::optional<QString>& workspaceRoot) {
    // The fields are copied before queueing, so the item may change or leave the list before the
    // write runs.
    LocalSessionStore::ProjectMetadata metadata;
    metadata.title = item.title;
    metadata.time = item.timeLabel;
    metadata.groupId = item.groupId;
    metadata.pinned = item.pinned;
    metadata.archived = item.archived;
    metadata.workspaceRoot = workspaceRoot;
    enqueueSessionStoreWrite([store = m_store, id = item.id, metadata]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setProjectMetadata(id, metadata);
        co_await written;
    });
}

void ShellConversations::persistProjectGroups() {
    enqueueSessionStoreWrite([store = m_store, stored = localProjectGroups(groups)]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.replaceProjectGroups(stored);
        co_await written;
    });
}

void ShellConversations::persistProjectGroup(const QString& id, const QString& groupId) {
    enqueueSessionStoreWrite([store = m_store, id, groupId]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setProjectGroup(id, groupId);
        co_await written;
    });
}

void ShellConversations::persistAttachments() {
    // The map entry is refreshed as well as the store, so memory and disk receive the same list.
    attachments.insert(activeProjectId, composerAttachments);
    // One time is taken for the whole batch, so the attachments converted in this call share it.
    const DateTime now = DateTime::now();
    QList<LocalAttachment> stored;
    for (const AttachmentItem& item : composerAttachments) stored.append(localAttachment(item, now));
    enqueueSessionStoreWrite(
        [store = m_store, id = activeProjectId, stored = std::move(stored)]() -> QCoro::Task<void> {
            QCoro::Task<LocalSessionState> written = store.replaceRecentAttachments(id, stored);
            co_await written;
        });
}

void ShellConversations::persistWorkspaceRoot() {
    enqueueSessionStoreWrite(
        [store = m_store, id = activeProjectId, root = activeRuntime.workspaceRoot]() -> QCoro::Task<void> {
            QCoro::Task<LocalSessionState> written = store.setProjectWorkspaceRoot(id, root);
            co_await written;
        });
}

void ShellConversations::persistQueuedInputs(const QString& id) {
    QList<LocalChatMessage> stored;
    for (const QueuedChatInput& input : queuedInputs.value(id)) stored.append(input.toLocal());
    enqueueSessionStoreWrite([store = m_store, id, stored = std::move(stored)]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.replaceQueuedMessages(id, stored);
        co_await written;
    });
}

void ShellConversations::persistSelectedModel(const QString& model) {
    enqueueSessionStoreWrite([store = m_store, model]() -> QCoro::Task<void> {
        QCoro::Task<LocalSessionState> written = store.setSelectedModel(model);
        co_await written;
    });
}

QCoro::Task<void> ShellConversations::persistProjectRemovalNow(QString id) {
    // The write runs inside the chain, so its exception cannot reach this coroutine directly. The
    // shared slot carries it across and stays alive as long as either side holds it.
    auto failure = std::make_shared<std::exception_ptr>();
    enqueueSessionStoreWrite([store = m_store, id, failure]() -> QCoro::Task<void> {
        try {
            QCoro::Task<LocalSessionState> written = store.removeProject(id);
            co_await written;
        } catch (const std::exception&) {
            *failure = std::current_exception();
        }
    });
    // The slot may be read only after this wait; before it, the removal may not have run and an
    // empty slot would look like success.
    QCoro::Task<void> idle = m_chain.idle();
    co_await idle;
    if (*failure) std::rethrow_exception(*failure);
}

// Changes memory only: no write is queued, and the store and any waiting save of the active id are
// left alone.
void ShellConversations::resetLocalConversationState() {
    const QString defaultId = QString::fromLatin1(kDefaultProjectId);
    groups = {defaultGroup()};
    projects = {{defaultId, S::newChat(), S::justNow(), QString::fromLatin1(ProjectGroup::kBuiltInId), false, false}};
    messages.clear();
    // The default conversation starts with an empty transcript here, not with the seed messages
    // the constructor gives it.
    messages.insert(defaultId, {});
    activeProjectId = defaultId;
    activeGroupId = QString::fromLatin1(ProjectGroup::kBuiltInId);
    composer.clear();
    composerAttachments.clear();
    drafts.clear();
    attachments.clear();
    chosenSkills.clear();
    runtimeViews.clear();
    permissions.clear();
    titlesInGeneration.clear();
    provisionalTitles.clear();
    attention.clear();
    exitKinds.clear();
    queuedInputs.clear();
    queuePaused.clear();
    running.clear();
    turns.clear();
    RuntimeUiState::Changes changes;
    changes.workspaceRoot = defaultWorkspaceRoot;
    changes.route = QStringLiteral("idle");
    changes.taskSummary = idleSummary();
    changes.status = QStringLiteral("ready");
    changes.trace = QList<RuntimeTraceItem>{};
    activeRuntime = activeRuntime.copyWith(changes);
    // runtimeViews was cleared above, so the active conversation's view is put back to match
    // activeRuntime.
    runtimeViews.insert(defaultId, activeRuntime);
}

// Decides whether stored messages may replace those in memory. A running turn keeps its
// transcript, as does a session with nothing stored. With 5 stored, a transcript of 3 is replaced
// and one of 5 is kept.
bool ShellConversations::shouldRestoreConversationFromStore(const QString& id, qsizetype storedMessageCount) const {
    if (storedMessageCount == 0 || running.contains(id)) return false;
    const auto inMemory = messages.constFind(id);
    if (inMemory == messages.constEnd() || inMemory->isEmpty()) return true;
    // The bootstrap test has to stand apart from the size test: a bootstrap transcript of 2
    // messages against 1 stored is not shorter, yet it must give way to the real conversation.
    return isBootstrapOnlyConversation(*inMemory) || inMemory->size() < storedMessageCount;
}

PreparedSession ShellConversations::prepareLoadedSession(const LocalSessionState& state, qint64 nowMicros) {
    PreparedSession prepared;
    prepared.nowMicros = nowMicros;
    prepared.state = state;
    // The conversations travel in their own list, so the copied state drops them rather than
    // carrying each transcript twice.
    prepared.state.projects.clear();
    const QSet<QString> deleted(state.deletedProjectIds.cbegin(), state.deletedProjectIds.cend());
    for (const LocalProjectSession& stored : state.projects) {
        if (deleted.contains(stored.id)) continue;
        PreparedSession::Conversation conversation;
        conversation.stored = stored;
        conversation.stored.messages.clear();
        conversation.stored.queuedMessages.clear();
        // The count is taken from the stored list, since normalising may leave the transcript with
        // a different length and the restore decision compares against what was stored.
        conversation.storedMessageCount = stored.messages.size();
        if (!stored.messages.isEmpty()) {
            conversation.transcript = normalizeTranscriptMessages(chatMessagesFromLocal(stored.messages), nowMicros);
        }
        for (const LocalChatMessage& queued : stored.queuedMessages) {
            // Queued entries that cannot be converted are dropped, and the others keep their
            // order.
            if (std::optional<QueuedChatInput> input = QueuedChatInput::fromLocal(queued)) {
                conversation.queue.append(std::move(*input));
            }
        }
        prepared.conversations.append(std::move(conversation));
    }
    return prepared;
}

std::optional<QString> ShellConversations::installLoadedSession(const PreparedSession& prepared) {
    const LocalSessionState& state = prepared.state;
    const QString builtIn = QString::fromLatin1(ProjectGroup::kBuiltInId);

    // Groups are installed first because the workspace lookups in the loop below read `groups`.
    // Entries with a blank id or title are skipped, the built-in group is locked whatever was
    // stored, and it is put in front when missing.
    QList<ProjectGroup> loadedGroups;
    bool hasBuiltIn = false;
    for (const LocalProjectGroup& stored : state.projectGroups) {
        if (text::isBlank(stored.id) || text::isBlank(stored.title)) continue;
        const bool isBuiltIn = stored.id == builtIn;
        hasBuiltIn = hasBuiltIn || isBuiltIn;
        loadedGroups.append(
            {stored.id, stored.title, stored.locked || isBuiltIn, stored.collapsed, stored.workspaceRoot});
    }
    if (!hasBuiltIn) loadedGroups.prepend(defaultGroup());
    groups = std::move(loadedGroups);

    if (!state.deletedProjectIds.isEmpty()) {
        const QSet<QString> deleted(state.deletedProjectIds.cbegin(), state.deletedProjectIds.cend());
        projects.removeIf([&deleted](const ProjectItem& item) { return deleted.contains(item.id); });
    }

    QList<ProjectItem> collected;
    for (const PreparedSession::Conversation& conversation : prepared.conversations) {
        const LocalProjectSession& stored = conversation.stored;
        const QString groupId = stored.groupId.value_or(builtIn);
        RuntimeUiState runtime = idleRuntimeForProject(stored.id);
        // The idle view took its root from the group this conversation has in `projects`, where it
        // may be absent or outdated. The stored root, or else the stored group's root, replaces
        // it.
        runtime.workspaceRoot = savedWorkspaceRoot(stored.workspaceRoot).value_or(workspaceForProjectGroup(groupId));
        runtimeViews.insert(stored.id, runtime);

        // A restored queue starts out paused. An empty stored queue leaves the queue and pause
        // state in memory untouched.
        if (!conversation.queue.isEmpty()) {
            queuedInputs.insert(stored.id, conversation.queue);
            queuePaused.insert(stored.id);
        }

        const QString title = text::trimmed(stored.title.value_or(QString()));
        ProjectItem item;
        item.id = stored.id;
        // With no stored title, an id such as "chat-17" shows the new-chat label, while an id
        // without that prefix is shown as it is.
        item.title = !title.isEmpty()                                ? title
                     : stored.id.startsWith(QStringLiteral("chat-")) ? S::newChat()
                                                                     : stored.id;
        item.timeLabel = stored.time.value_or(S::isEn() ? QStringLiteral("Recent") : QStringLiteral("最近"));
        item.groupId = stored.groupId;
        item.pinned = stored.pinned;
        item.archived = stored.archived;
        // A conversation already listed is overwritten in place and keeps its position; the others
        // are collected and go in front in stored order. With A, B in memory and C, B, D stored,
        // the list becomes C, D, A, B.
        auto existing = std::find_if(projects.begin(), projects.end(),
                                     [&item](const ProjectItem& entry) { return entry.id == item.id; });
        if (existing != projects.end()) {
            *existing = item;
        } else {
            collected.append(item);
        }

        if (conversation.storedMessageCount > 0 &&
            shouldRestoreConversationFromStore(stored.id, conversation.storedMessageCount)) {
            messages.insert(stored.id, conversation.transcript);
        }
    }
    projects = collected + projects;

    // Deletions can empty the list, so one conversation is created to keep something to select.
    // Its "chat-" prefix lets the title fallback above recognise it on a later load.
    if (projects.isEmpty()) {
        const QString id = QStringLiteral("chat-") + QString::number(prepared.nowMicros);
        projects.append({id, S::newChat(), S::justNow(), builtIn, false, false});
        messages.insert(id, {});
        drafts.insert(id, QString());
        attachments.insert(id, {});
        activeProjectId = id;
    }

    // The stored choice counts only if that conversation is in the merged list, which is why this
    // runs after the merge. Otherwise the current id stays.
    if (state.activeProjectId && findProject(*state.activeProjectId)) activeProjectId = *state.activeProjectId;
    const ProjectItem* active = findProject(activeProjectId);
    activeGroupId = active && active->groupId ? *active->groupId : builtIn;

    const LocalProjectSession* activeStored = nullptr;
    for (const PreparedSession::Conversation& conversation : prepared.conversations) {
        if (conversation.stored.id == activeProjectId) activeStored = &conversation.stored;
    }
    std::optional<QString> selectedModel;
    // The conversation's own model wins over the session-wide one. If neither is set, the runtime
    // keeps its model and the caller gets an empty result.
    if (activeStored && activeStored->selectedModel)
        selectedModel = activeStored->selectedModel;
    else if (state.selectedModel)
        selectedModel = state.selectedModel;
    if (selectedModel) activeRuntime.runtimeModel = *selectedModel;

    const bool hasStoredMessages = [&] {
        for (const PreparedSession::Conversation& conversation : prepared.conversations) {
            if (conversation.stored.id == activeProjectId) return conversation.storedMessageCount > 0;
        }
        return false;
    }();
    // The conversation's own root comes first, then the session-wide root, but only for a
    // conversation with stored messages, then its group's root. With a blank own root and "/work"
    // session-wide, 3 stored messages give "/work" and none give the group's root.
    if (const std::optional<QString> saved =
            savedWorkspaceRoot(activeStored ? activeStored->workspaceRoot : std::nullopt)) {
        activeRuntime.workspaceRoot = *saved;
    } else if (const std::optional<QString> stateRoot = savedWorkspaceRoot(state.workspaceRoot);
               hasStoredMessages && stateRoot) {
        activeRuntime.workspaceRoot = *stateRoot;
    } else {
        activeRuntime.workspaceRoot = workspaceForProjectGroup(activeGroupId);
    }

    QList<AttachmentItem> recent;
    // An empty list on the active conversation counts as none, so the session-wide attachments are
    // shown instead.
    const QList<LocalAttachment>& storedRecent = activeStored && !activeStored->recentAttachments.isEmpty()
                                                     ? activeStored->recentAttachments
                                                     : state.recentAttachments;
    for (const LocalAttachment& stored : storedRecent) {
        recent.append(attachmentItemFromLocal(stored));
    }
    composerAttachments = recent;
    // The composer's list and the map entry must match, because saveActiveComposerState later
    // overwrites the entry with the composer's list.
    attachments.insert(activeProjectId, recent);
    // Replaces the idle view the loop stored for the active conversation, which lacks the model
    // and root chosen since.
    runtimeViews.insert(activeProjectId, activeRuntime);
    return selectedModel;
}

}  // namespace kelto
