/*
 * Creates, selects, archives, renames, moves and deletes the sidebar's conversations and their
 * groups, and builds its notification menu. Operations change the shared ShellConversations and
 * ShellNavigation state inside stateChange and afterwards persist the entries they touched. Those
 * that wait for a dialog or a leave animation remember the store generation and look the id up
 * again, because the list can belong to another account by then. When the active conversation is
 * archived or deleted, activateFallback picks its successor. The composer is shared by all
 * conversations, so its content has to be saved before the active id changes.
 */
#include "app/shell/shell_conversation_list.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <iostream>

#include "app/shell/shell_active_conversation.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "app/ui/time_labels.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString builtInGroup() { return QString::fromLatin1(ProjectGroup::kBuiltInId); }

QString pick(const char* zh, const char* en) { return S::isEn() ? QString::fromUtf8(en) : QString::fromUtf8(zh); }

// A message also counts as the user's by its author name, whatever its kind says.
bool isUserMessage(const ChatMessage& message) {
    return message.kind == ChatMessageKind::user || message.author == QStringLiteral("你");
}

// The complete phase has no label and gives an empty string; sidebarNotifications leaves that
// phase out before it would show one.
QString updateLabel(ExperimentUpdatePhase phase) {
    switch (phase) {
        case ExperimentUpdatePhase::checking: return QStringLiteral("正在检查更新");
        case ExperimentUpdatePhase::available: return QStringLiteral("Kelto 有新版本");
        case ExperimentUpdatePhase::downloading: return QStringLiteral("正在下载并校验更新包");
        case ExperimentUpdatePhase::verifying: return QStringLiteral("正在校验更新包");
        case ExperimentUpdatePhase::ready: return QStringLiteral("更新已准备好");
        case ExperimentUpdatePhase::failed: return QStringLiteral("更新暂时未完成");
        case ExperimentUpdatePhase::complete: break;
    }
    return {};
}

}  // namespace

ShellConversationList::ShellConversationList(ShellTurnContext& context, ShellNavigation& navigation,
                                             ShellActiveConversation& active, ConversationNeighbours neighbours,
                                             ConversationListHooks hooks, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_navigation(navigation),
      m_active(active),
      m_neighbours(std::move(neighbours)),
      m_hooks(std::move(hooks)) {}

// The prefix tells conversations and groups apart, and uniqueMicros supplies the number: "chat-"
// with 1700 gives "chat-1700".
QString ShellConversationList::newId(const char* prefix) {
    return QString::fromLatin1(prefix) + QString::number(m_context.uniqueMicros());
}

// The pointer leads into the list itself, so writing through it changes the entry. It is good only
// until entries are added or removed, and must not be held across a co_await; null for an unknown
// id.
ProjectItem* ShellConversationList::entry(const QString& id) {
    for (ProjectItem& item : m_context.conversations.projects) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// Same rules as entry(): a pointer into the group list, null when the id names no group. Callers
// also use it as a plain existence test.
ProjectGroup* ShellConversationList::group(const QString& id) {
    for (ProjectGroup& g : m_context.conversations.groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

// Gives an id a blank slate in the maps kept per conversation, overwriting what they held for it.
// Permissions start as denied and no question is left waiting. Both callers run it inside their
// stateChange.
void ShellConversationList::initialiseConversation(const QString& id) {
    ShellConversations& conversations = m_context.conversations;
    conversations.drafts.insert(id, QString());
    conversations.attachments.insert(id, {});
    conversations.permissions.insert(id, PermissionState::denied);
    m_context.records.permissionWaiting.remove(id);
    m_context.records.clarificationWaiting.remove(id);
    conversations.messages.insert(id, {});
    conversations.setRuntimeForProject(id, conversations.idleRuntimeForProject(id));
}

// Adds a conversation at the top of the list, in the given group or else the active one. With
// activate false, it is filled in behind the user's back: selection, composer and navigation stay
// as they are, and the caller must supply the id.
QString ShellConversationList::startNewChat(bool activate, const std::optional<QString>& groupId,
                                            const std::optional<QString>& projectId) {
    ShellConversations& conversations = m_context.conversations;
    QString target = groupId.value_or(conversations.activeGroupId);
    // A group that no longer exists is replaced by the built-in one, so the new entry always gets
    // a group id to be listed under.
    if (!group(target)) target = builtInGroup();
    const QString folder = conversations.workspaceForProjectGroup(target);
    QString id = projectId.value_or(QString());
    if (!activate) {
        // A background conversation without an id is refused with an empty string; nothing was
        // changed by then.
        if (id.isEmpty()) return {};
        const ProjectItem item{id, S::newChat(), S::justNow(), target, false, false};
        m_context.stateChange([&] {
            conversations.projects.prepend(item);
            initialiseConversation(id);
        });
        conversations.persistProjectItem(item, folder);
        conversations.persistProjectMessages(id);
        return id;
    }

    QString newId = id.isEmpty() ? this->newId("chat-") : id;
    const ProjectItem item{newId, S::newChat(), S::justNow(), target, false, false};
    // Must come before the block below, which clears the composer and moves the active id; later,
    // the old conversation's unsent text would be gone.
    conversations.saveActiveComposerState();
    m_context.stateChange([&] {
        m_navigation.sidebarDrawerOpen = false;
        conversations.activeGroupId = target;
        // The group is unfolded so that the new entry is visible in it.
        if (ProjectGroup* g = group(target)) g->collapsed = false;
        conversations.projects.prepend(item);
        conversations.activeProjectId = newId;
        conversations.attention.remove(newId);
        m_navigation.section = AppSection::chat;
        m_navigation.sidebarSearch.clear();
        conversations.composer.clear();
        conversations.composerAttachments.clear();
        initialiseConversation(newId);
    });
    conversations.persistActiveProject();
    conversations.persistProjectItem(item, folder);
    conversations.persistProjectMessages(newId);
    conversations.persistProjectGroups();
    detach(m_context.neighbours.skills->refreshMemorySurface(), QStringLiteral("memory refresh"));
    return newId;
}

// An unknown group is ignored here, whereas startNewChat would put the conversation in the
// built-in group.
void ShellConversationList::startNewChatInGroup(const QString& groupId) {
    if (!group(groupId)) return;
    startNewChat(true, groupId);
}

void ShellConversationList::startNewStandaloneChat() { startNewChat(true, builtInGroup()); }

// Chooses the first entry that isn't archived, or the very first if all are. With A archived and B
// and C open, B becomes active. The caller must already have archived or removed the old entry, or
// it could be chosen again. Runs inside the caller's stateChange and saves nothing itself.
void ShellConversationList::activateFallback() {
    ShellConversations& conversations = m_context.conversations;
    if (conversations.projects.isEmpty()) return;
    const auto open = std::find_if(conversations.projects.cbegin(), conversations.projects.cend(),
                                   [](const ProjectItem& item) { return !item.archived; });
    const ProjectItem next = open != conversations.projects.cend() ? *open : conversations.projects.first();
    conversations.activeProjectId = next.id;
    conversations.activeGroupId = next.groupId.value_or(builtInGroup());
    conversations.messagesForProject(next.id);
    // The composer, the active group and the active runtime have to follow the active id, or the
    // view would show the previous conversation's state under the new one.
    m_active.restoreComposerState(next.id);
    conversations.activeRuntime = conversations.runtimeViews.contains(next.id)
                                      ? conversations.runtimeViews.value(next.id)
                                      : conversations.idleRuntimeForProject(next.id);
}

// Only starts the leave animation; the entry is marked archived by archiveAfterExit when the timer
// fires. An entry already leaving is ignored, so a second click doesn't start a second timer.
void ShellConversationList::archiveProject(const QString& id) {
    ShellConversations& conversations = m_context.conversations;
    const ProjectItem* item = conversations.findProject(id);
    if (!item || item->archived || conversations.exitKinds.contains(id)) return;
    conversations.saveActiveComposerState();
    m_context.stateChange([&] { conversations.exitKinds.insert(id, SidebarProjectExitKind::archive); });
    // The generation travels with the timer, so that a store opened during the animation isn't
    // changed on behalf of the old one.
    const quint64 store = conversations.storeGeneration();
    m_exitTimers[id] = Clock::current().singleShot(
        kExitAnimationMs, [this, id, store] { archiveAfterExit(id, store); }, this);
}

// The entry may have been deleted while its archive animation ran. The lookup then finds nothing,
// and just the exit mark is cleared.
void ShellConversationList::archiveAfterExit(const QString& id, quint64 storeGeneration) {
    m_exitTimers.erase(id);
    if (!m_context.mounted()) return;
    ShellConversations& conversations = m_context.conversations;
    // Another account's list: its entry is gone.
    if (conversations.storeGeneration() != storeGeneration || !conversations.findProject(id)) {
        conversations.exitKinds.remove(id);
        return;
    }
    ProjectItem archived;
    m_context.stateChange([&] {
        conversations.exitKinds.remove(id);
        ProjectItem* item = entry(id);
        item->archived = true;
        // A copy is taken for the write after the state change, when a pointer into the list might
        // no longer hold.
        archived = *item;
        if (conversations.activeProjectId == id) {
            // Saved once more, because the user could go on typing during the animation.
            conversations.saveActiveComposerState();
            activateFallback();
        }
    });
    conversations.persistActiveProject();
    conversations.persistProjectItem(archived);
}

QCoro::Task<bool> ShellConversationList::showDeleteProjectConfirmation(ProjectItem item) {
    ShellConfirmation confirmation;
    confirmation.title = S::isEn() ? QStringLiteral("Delete \"") + item.title + QStringLiteral("\"?")
                                   : QStringLiteral("删除“") + item.title + QStringLiteral("”？");
    confirmation.message = pick("它会从本机的对话列表中删除，无法恢复。",
                                "It is removed from the conversations on this Mac and cannot be restored.");
    confirmation.confirmLabel = S::delete_();
    confirmation.danger = true;
    QCoro::Task<bool> asking = m_neighbours.dialogs->confirm(confirmation);
    const bool confirmed = co_await asking;
    co_return confirmed;
}

QCoro::Task<void> ShellConversationList::confirmAndDeleteProject(QString id) {
    ShellConversations& conversations = m_context.conversations;
    const ProjectItem* found = conversations.findProject(id);
    const ProjectItem item = found ? *found : ProjectItem{id, S::newChat(), S::justNow(), std::nullopt, false, false};
    const quint64 store = conversations.storeGeneration();
    QPointer<ShellConversationList> self(this);
    QCoro::Task<bool> asking = showDeleteProjectConfirmation(item);
    const bool confirmed = co_await asking;
    if (!self || !confirmed || !m_context.mounted() || conversations.storeGeneration() != store) co_return;
    const ProjectItem* now = conversations.findProject(id);
    if (!now) co_return;
    // An archived entry is deleted without the animation, and so is one already on its way out,
    // whose exit mark is left alone.
    if (!now->archived && !conversations.exitKinds.contains(id)) {
        m_context.stateChange([&] { conversations.exitKinds.insert(id, SidebarProjectExitKind::delete_); });
        co_await sleepFor(Clock::current(), kExitAnimationMs);
        if (!self || !m_context.mounted()) co_return;
        if (conversations.storeGeneration() != store) {
            conversations.exitKinds.remove(id);
            co_return;
        }
    }
    QCoro::Task<void> deleting = deleteProject(id);
    co_await deleting;
}

// Expects the confirmation to have been given. The entry and its data leave memory in one state
// change, then the removal is awaited on disk before anything else is written.
QCoro::Task<void> ShellConversationList::deleteProject(QString id) {
    ShellConversations& conversations = m_context.conversations;
    if (!conversations.findProject(id)) {
        conversations.exitKinds.remove(id);  // gone during its leave animation
        co_return;
    }
    // Dictation for this conversation is cancelled while the conversation still exists. Both hooks
    // are optional, and cancelling needs the two of them.
    if (m_hooks.voiceBusyFor && m_hooks.voiceBusyFor(id) && m_hooks.cancelVoiceInput) m_hooks.cancelVoiceInput();
    // Before the removals on purpose: if the deleted conversation is the active one, the draft
    // saved here is dropped with the rest, and otherwise the active one's draft is kept.
    conversations.saveActiveComposerState();
    std::optional<ProjectItem> replacement;
    ShellTurnRecords& records = m_context.records;
    m_context.stateChange([&] {
        conversations.exitKinds.remove(id);
        conversations.projects.removeIf([&id](const ProjectItem& item) { return item.id == id; });
        conversations.queuedInputs.remove(id);
        records.activeInputs.remove(id);
        conversations.queuePaused.insert(id);
        conversations.messages.remove(id);
        conversations.drafts.remove(id);
        conversations.chosenSkills.remove(id);
        conversations.attachments.remove(id);
        conversations.runtimeViews.remove(id);
        conversations.permissions.remove(id);
        records.pendingPresentations.remove(id);
        records.reasoningLevels.remove(id);
        // The list may not become empty, since activateFallback needs an entry to select. Deleting
        // the last conversation therefore puts a new one in the built-in group within the same
        // state change.
        if (conversations.projects.isEmpty()) {
            replacement = ProjectItem{newId("chat-"), S::newChat(), S::justNow(), builtInGroup(), false, false};
            conversations.projects.append(*replacement);
            conversations.messages.insert(replacement->id, {});
            conversations.drafts.insert(replacement->id, QString());
            conversations.attachments.insert(replacement->id, {});
        }
        // Also covers an active id that names no entry, not just the deletion of the active
        // conversation.
        if (conversations.activeProjectId == id || !conversations.findProject(conversations.activeProjectId)) {
            activateFallback();
        }
    });
    QPointer<ShellConversationList> self(this);
    try {
        QCoro::Task<void> removing = conversations.persistProjectRemovalNow(id);
        co_await removing;
    } catch (const std::exception& error) {
        std::cerr << "Kelto session save failed: " << error.what() << std::endl;
        co_return;
    }
    if (!self) co_return;
    // The replacement is saved only after the removal succeeded, and before the active id that may
    // refer to it.
    if (replacement) {
        conversations.persistProjectItem(*replacement);
        conversations.persistProjectMessages(replacement->id);
    }
    QCoro::Task<void> saving = conversations.persistActiveProjectNow();
    co_await saving;
}

// The flag is needed because the lookup happens inside the state change; an unknown id leaves
// restored blank, and that must not be persisted.
void ShellConversationList::restoreProject(const QString& id) {
    ProjectItem restored;
    bool found = false;
    m_context.stateChange([&] {
        ProjectItem* item = entry(id);
        if (!item) return;
        item->archived = false;
        item->timeLabel = S::justNow();
        restored = *item;
        found = true;
    });
    if (found) m_context.conversations.persistProjectItem(restored);
}

// Opens the inline title field on an entry, which also becomes the active conversation. Nothing is
// stored until commitProjectRename; cancelProjectRename just closes the field.
void ShellConversationList::renameProject(const QString& id) {
    ShellConversations& conversations = m_context.conversations;
    if (!conversations.findProject(id)) return;
    // Through the selection, so the composer's draft goes with its conversation.
    if (conversations.activeProjectId != id) m_active.selectProject(id);
    const QString title = conversations.findProject(id)->title;
    m_context.stateChange([&] {
        m_navigation.renamingId = id;
        m_navigation.section = AppSection::chat;
        conversations.activeProjectId = id;
        conversations.attention.remove(id);
        m_navigation.renameField.setText(title);
        m_navigation.renameField.selectAll();
    });
    m_renameFocusPending = true;
    // Focus is requested on the next frame, after the state change had a chance to put the field
    // on screen. Ticks keep coming until cancelled, so the flag lets only the first one act.
    m_renameFocus = Clock::current().frameTicks(
        [this](qint64) {
            if (!m_renameFocusPending) return;
            m_renameFocusPending = false;
            // The tick subscription is cancelled from a zero-delay timer, so that it isn't ended
            // from within its own callback.
            m_renameFocusEnd = Clock::current().singleShot(
                0, [this] { m_renameFocus.cancel(); }, this);
            if (m_context.mounted() && m_navigation.renamingId) m_navigation.renameField.requestFocus();
        },
        this);
}

// A blank title closes the field and keeps the old name: "  Plan " is stored as "Plan", while "
// " changes nothing. The id is copied first because renamingId is reset in the same state change.
void ShellConversationList::commitProjectRename() {
    if (!m_navigation.renamingId) return;
    const QString id = *m_navigation.renamingId;
    const QString title = text::trimmed(m_navigation.renameField.text());
    std::optional<ProjectItem> renamed;
    m_context.stateChange([&] {
        if (ProjectItem* item = entry(id); item && !title.isEmpty()) {
            item->title = title;
            item->timeLabel = S::justNow();
            renamed = *item;
        }
        m_navigation.renamingId.reset();
    });
    // Stops a focus request still waiting for its frame, as the field is closing.
    m_renameFocus.cancel();
    if (renamed) m_context.conversations.persistProjectItem(*renamed);
}

void ShellConversationList::cancelProjectRename() {
    if (!m_navigation.renamingId) return;
    m_context.stateChange([&] { m_navigation.renamingId.reset(); });
    m_renameFocus.cancel();
}

void ShellConversationList::togglePin(const QString& id) {
    std::optional<ProjectItem> changed;
    m_context.stateChange([&] {
        if (ProjectItem* item = entry(id)) {
            item->pinned = !item->pinned;
            changed = *item;
        }
    });
    if (changed) m_context.conversations.persistProjectItem(*changed);
}

// Both ids must exist, which is what allows the unchecked lookups inside the state change. The
// target group is unfolded, and the active group follows if the moved conversation is the active
// one.
void ShellConversationList::moveProjectToGroup(const QString& id, const QString& groupId) {
    ShellConversations& conversations = m_context.conversations;
    if (!group(groupId) || !conversations.findProject(id)) return;
    m_context.stateChange([&] {
        entry(id)->groupId = groupId;
        group(groupId)->collapsed = false;
        if (conversations.activeProjectId == id) conversations.activeGroupId = groupId;
    });
    conversations.persistProjectGroup(id, groupId);
    conversations.persistProjectGroups();
}

// The name is asked for first; a cancelled dialog or a blank name adds nothing. The new group
// becomes the active one, so the next conversation started without a group lands in it.
QCoro::Task<void> ShellConversationList::addProjectGroup() {
    ShellConversations& conversations = m_context.conversations;
    const quint64 store = conversations.storeGeneration();
    QPointer<ShellConversationList> self(this);
    QCoro::Task<std::optional<ProjectGroupDialogResult>> asking =
        m_neighbours.dialogs->projectGroupName(std::nullopt, std::nullopt);
    const std::optional<ProjectGroupDialogResult> result = co_await asking;
    if (!self || !result || !m_context.mounted() || conversations.storeGeneration() != store) co_return;
    const QString name = text::trimmed(result->name);
    if (name.isEmpty()) co_return;
    const ProjectGroup added{newId("group-"), name, false, false,
                             ShellConversations::savedWorkspaceRoot(result->workspaceRoot)};
    m_context.stateChange([&] {
        conversations.groups.append(added);
        conversations.activeGroupId = added.id;
        m_navigation.sidebarSearch.clear();
    });
    conversations.persistProjectGroups();
}

// The dialog is filled from the group before the wait. Afterwards that pointer is no longer used,
// and setProjectGroupWorkspace finds the group again by its id, doing nothing if it has gone.
QCoro::Task<void> ShellConversationList::renameProjectGroup(QString groupId) {
    ShellConversations& conversations = m_context.conversations;
    const ProjectGroup* current = group(groupId);
    if (!current) co_return;
    const quint64 store = conversations.storeGeneration();
    QPointer<ShellConversationList> self(this);
    QCoro::Task<std::optional<ProjectGroupDialogResult>> asking =
        m_neighbours.dialogs->projectGroupName(current->title, current->workspaceRoot);
    const std::optional<ProjectGroupDialogResult> result = co_await asking;
    if (!self || !result || !m_context.mounted() || conversations.storeGeneration() != store) co_return;
    setProjectGroupWorkspace(groupId, ShellConversations::savedWorkspaceRoot(result->workspaceRoot), result->name);
}

// The two values are treated differently: a blank title keeps the old one, while a missing folder
// clears the group's folder.
void ShellConversationList::setProjectGroupWorkspace(const QString& groupId,
                                                     const std::optional<QString>& workspaceRoot,
                                                     const QString& title) {
    if (!group(groupId)) return;
    const QString name = text::trimmed(title);
    m_context.stateChange([&] {
        ProjectGroup* g = group(groupId);
        if (!name.isEmpty()) g->title = name;  // a group never loses its name
        g->workspaceRoot = workspaceRoot;
    });
    m_context.conversations.persistProjectGroups();
}

// Folds or unfolds the group and saves that; the active group and conversation stay as they are.
void ShellConversationList::selectProjectGroup(const QString& groupId) {
    if (!group(groupId)) return;
    m_context.stateChange([&] { group(groupId)->collapsed = !group(groupId)->collapsed; });
    m_context.conversations.persistProjectGroups();
}

// Removes a group but not its conversations, which move to the built-in group. Locked groups and
// the last remaining one can't be removed.
QCoro::Task<void> ShellConversationList::deleteProjectGroup(QString groupId) {
    ShellConversations& conversations = m_context.conversations;
    const quint64 store = conversations.storeGeneration();
    // An unknown id names no group (it must not fall back to the first).
    const ProjectGroup* target = group(groupId);
    if (!target || target->locked || conversations.groups.size() <= 1) co_return;
    // Archived conversations are counted too, because they are moved as well.
    const qsizetype count = std::count_if(conversations.projects.cbegin(), conversations.projects.cend(),
                                          [&](const ProjectItem& item) { return item.groupId == groupId; });
    ShellConfirmation confirmation;
    if (S::isEn()) {
        confirmation.title = QStringLiteral("Delete project \"") + target->title + QStringLiteral("\"?");
        confirmation.message = count == 0 ? QStringLiteral(
                                                "The project has no conversations. Files and working folders are not "
                                                "affected.")
                                          : QStringLiteral("Its ") + QString::number(count) +
                                                QStringLiteral(
                                                    " conversations move to Chats in the sidebar and are not deleted; "
                                                    "files and working folders are not affected.");
        confirmation.confirmLabel = QStringLiteral("Delete project");
    } else {
        confirmation.title = QStringLiteral("删除项目“") + target->title + QStringLiteral("”？");
        confirmation.message = count == 0 ? QStringLiteral("项目里没有对话。文件和工作目录不受影响。")
                                          : QStringLiteral("其中的 ") + QString::number(count) +
                                                QStringLiteral(
                                                    " 个对话会移到侧栏的“对话”里，不会被删除；文件和工作目录也不受影响"
                                                    "。");
        confirmation.confirmLabel = QStringLiteral("删除项目");
    }
    confirmation.danger = true;
    QPointer<ShellConversationList> self(this);
    QCoro::Task<bool> asking = m_neighbours.dialogs->confirm(confirmation);
    const bool confirmed = co_await asking;
    if (!self || !confirmed || !m_context.mounted() || conversations.storeGeneration() != store) co_return;
    // The group could have been removed while the question was open, so the pointer from before
    // the wait isn't trusted.
    if (!group(groupId)) co_return;
    const QString builtIn = builtInGroup();
    m_context.stateChange([&] {
        conversations.groups.removeIf([&](const ProjectGroup& g) { return g.id == groupId; });
        for (ProjectItem& item : conversations.projects) {
            if (item.groupId == groupId) item.groupId = builtIn;
        }
        if (conversations.activeGroupId == groupId) conversations.activeGroupId = builtIn;
    });
    // The groups are saved first, then the entries of the built-in group. An entry without a group
    // id counts as belonging there, so conversations that were in it before are written again
    // along with the moved ones.
    conversations.persistProjectGroups();
    for (const ProjectItem& item : conversations.projects) {
        if (item.groupId.value_or(builtIn) == builtIn) conversations.persistProjectItem(item);
    }
}

// Authoring conversations stay in the shared list but are kept out of this result, and so out of
// the notifications built from it.
QList<ProjectItem> ShellConversationList::conversationProjects() const {
    QList<ProjectItem> shown;
    shown.reserve(m_context.conversations.projects.size());
    for (const ProjectItem& item : m_context.conversations.projects) {
        if (!m_active.isJorvAuthoringProject(item.id)) shown.append(item);
    }
    return shown;
}

// Walks from the newest message back and returns the first user message with a time. If the user
// wrote at 10:00 and the answer came at 10:05, the result is 10:00. Without a timed user message
// it is the newest time found, and none if no message has one.
std::optional<DateTime> ShellConversationList::sidebarTimestampForProject(const QString& id) const {
    const auto found = m_context.conversations.messages.constFind(id);
    if (found == m_context.conversations.messages.constEnd()) return std::nullopt;
    std::optional<DateTime> anyTime;
    for (auto it = found->crbegin(); it != found->crend(); ++it) {
        if (!it->time) continue;
        if (isUserMessage(*it)) return it->time;
        if (!anyTime) anyTime = it->time;
    }
    return anyTime;
}

// Prefers a time from the messages; the label stored with the entry serves only when they yield
// none.
QString ShellConversationList::sidebarTimeLabelForProject(const ProjectItem& item) const {
    if (const std::optional<DateTime> time = sidebarTimestampForProject(item.id)) {
        return formatSidebarRelativeTime(*time);
    }
    return localizedProjectTimeLabel(item.timeLabel);
}

// Lists conversations that want attention first and the update state after them. A choice's value
// is what handleSidebarNotification takes apart, so the two must agree on its form.
QList<MenuChoice> ShellConversationList::sidebarNotifications() const {
    const ShellConversations& conversations = m_context.conversations;
    QList<MenuChoice> choices;
    for (const ProjectItem& item : conversationProjects()) {
        if (!conversations.attention.contains(item.id)) continue;
        // The conversation on screen needs no notice, but it gets one when the user is in another
        // section.
        if (item.id == conversations.activeProjectId && m_navigation.section == AppSection::chat) continue;
        MenuChoice choice;
        choice.value = QStringLiteral("project:") + item.id;
        choice.label = item.title;
        choice.subtitle = pick("任务已完成", "Finished");
        // Only the first task carries the section heading, so it appears once above them.
        if (choices.isEmpty()) choice.section = pick("任务", "Tasks");
        choices.append(choice);
    }
    const ExperimentUpdatePhase phase = m_neighbours.updates->phase();
    if (phase != ExperimentUpdatePhase::complete) {
        MenuChoice choice;
        choice.value = QStringLiteral("update");
        choice.label = updateLabel(phase);
        const QString build = m_neighbours.updates->buildLabel();
        choice.subtitle =
            build.isEmpty() ? pick("查看更新状态", "Check update status") : QStringLiteral("Build ") + build;
        choices.append(choice);
    }
    // An empty menu gets one disabled line instead; its value "none" matches no branch in the
    // handler.
    if (choices.isEmpty()) {
        MenuChoice none;
        none.value = QStringLiteral("none");
        none.label = pick("没有新通知", "No new notifications");
        none.enabled = false;
        choices.append(none);
    }
    return choices;
}

void ShellConversationList::handleSidebarNotification(const QString& value) {
    if (value == QLatin1String("update")) {
        m_neighbours.updates->openExperimentUpdater();
    } else if (value.startsWith(QLatin1String("project:"))) {
        // Cuts off the eight characters of "project:", so "project:chat-1700" selects "chat-1700".
        m_active.selectProject(value.mid(8));
    }
}

// With a document open in the copilot section, the toggle belongs to that document and the shell's
// own setting stays untouched and unsaved.
void ShellConversationList::toggleSidebarCollapsed() {
    if (m_navigation.section == AppSection::copilot && m_neighbours.space->hasActiveDocument()) {
        m_neighbours.space->toggleSidebarInDocument();
        return;
    }
    bool collapsed = false;
    m_context.stateChange([&] {
        m_context.settings.sidebarCollapsed = !m_context.settings.sidebarCollapsed;
        collapsed = m_context.settings.sidebarCollapsed;
    });
    // The new value was copied inside the state change, so what is saved is what was set there.
    // Without the hook, the setting lasts only in memory.
    if (m_hooks.persistSidebarCollapsed) m_hooks.persistSidebarCollapsed(collapsed);
}

}  // namespace kelto
