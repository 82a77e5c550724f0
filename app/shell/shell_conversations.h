#pragma once

// Every conversation of the signed-in account as the shell holds it: the
// list and groups, per-conversation transcripts, drafts, attachments, skills
// and runtime views, and their writes to the account's session store through
// one ordered chain (with the debounced save of the active conversation).
// The shell changes these fields inside its state changes; this class adds
// no notification of its own.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include <QCoroTask>

#include "app/accounts/local_session_state.h"
#include "app/accounts/local_session_store.h"
#include "app/shell/queued_chat_input.h"
#include "app/shell/session_write_chain.h"
#include "app/shell/shell_turn_records.h"
#include "app/ui/attachment_item.h"
#include "app/ui/chat_message.h"
#include "app/ui/composer_skill.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/project_item.h"
#include "app/ui/runtime_ui_state.h"
#include "app/ui/shell_enums.h"
#include "engine/clock.h"

namespace kelto {

inline constexpr const char* kDefaultProjectId = "wendrix-desktop";

// A stored session converted and normalised, off the interface thread.
struct PreparedSession {
    struct Conversation {
        LocalProjectSession stored;  // without its messages and queue
        qsizetype storedMessageCount = 0;
        QList<ChatMessage> transcript;
        QList<QueuedChatInput> queue;
    };
    LocalSessionState state;  // projects emptied; see `conversations`
    QList<Conversation> conversations;
    qint64 nowMicros = 0;
};

class ShellConversations {
public:
    static constexpr qint64 kActiveProjectDebounceMs = 390;

    explicit ShellConversations(QString defaultWorkspaceRoot);
    ShellConversations(const ShellConversations&) = delete;
    ShellConversations& operator=(const ShellConversations&) = delete;

    // The model.
    QList<ProjectItem> projects;
    QList<ProjectGroup> groups;
    QString activeProjectId = QString::fromLatin1(kDefaultProjectId);
    QString activeGroupId = QString::fromLatin1(ProjectGroup::kBuiltInId);
    QHash<QString, QList<ChatMessage>> messages;
    QHash<QString, QString> drafts;
    QHash<QString, QList<AttachmentItem>> attachments;
    QList<AttachmentItem> composerAttachments;
    // The active conversation's draft, which the composer's field mirrors.
    ComposerTextController composer;
    QHash<QString, QList<ComposerSkill>> chosenSkills;
    QHash<QString, RuntimeUiState> runtimeViews;
    RuntimeUiState activeRuntime;
    QHash<QString, PermissionState> permissions;
    QHash<QString, SidebarProjectExitKind> exitKinds;
    QSet<QString> titlesInGeneration;
    QHash<QString, QString> provisionalTitles;
    QSet<QString> attention;
    // The queue's state (its algorithms live with the queue).
    QHash<QString, QList<QueuedChatInput>> queuedInputs;
    QSet<QString> queuePaused;
    // Conversations with a turn in progress.
    QSet<QString> running;
    // Everything else a turn keeps per conversation.
    ShellTurnRecords turns;
    // The account's default workspace folder.
    QString defaultWorkspaceRoot;

    QList<ChatMessage>& messagesForProject(const QString& id) { return messages[id]; }
    const ProjectItem* findProject(const QString& id) const;
    QString workspaceForProjectGroup(const QString& groupId) const;
    static std::optional<QString> savedWorkspaceRoot(const std::optional<QString>& path);
    RuntimeUiState idleRuntimeForProject(const QString& id) const;
    void setRuntimeForProject(const QString& id, const RuntimeUiState& state);

    // The store every later write goes to; writes already asked for keep
    // the store of their moment.
    const LocalSessionStore& sessionStore() const { return m_store; }
    void setSessionStore(LocalSessionStore store);
    // Raised by every setSessionStore: a dialog answered after it belongs to another store.
    quint64 storeGeneration() const { return m_storeGeneration; }
    SessionWriteChain& writeChain() { return m_chain; }

    void enqueueSessionStoreWrite(SessionWriteChain::Write write);
    void persistActiveProject();
    QCoro::Task<void> persistActiveProjectNow();
    QCoro::Task<void> flushPendingActiveProjectPersistence();
    void enqueuePendingActiveProjectPersistence();
    bool hasPendingActiveProjectSave() const { return m_pendingId.has_value(); }
    void persistProjectMessages(const QString& id);
    void persistProjectTitle(const QString& id, const QString& title);
    void persistProjectItem(const ProjectItem& item, const std::optional<QString>& workspaceRoot = std::nullopt);
    void persistProjectGroups();
    void persistProjectGroup(const QString& id, const QString& groupId);
    void persistAttachments();
    void persistWorkspaceRoot();
    void persistQueuedInputs(const QString& id);
    void persistSelectedModel(const QString& model);
    // A link of the chain, so no later write interleaves with it; its own
    // failure reaches the caller.
    QCoro::Task<void> persistProjectRemovalNow(QString id);

    // The single default conversation in the single default group.
    void resetLocalConversationState();
    // The composer's text and attachments kept as the active conversation's.
    void saveActiveComposerState();
    // What the default conversation holds before any session is read.
    static QList<ChatMessage> seedMessages();

    bool shouldRestoreConversationFromStore(const QString& id, qsizetype storedMessageCount) const;
    // Pure: runs on a worker.
    static PreparedSession prepareLoadedSession(const LocalSessionState& state, qint64 nowMicros);
    // The loaded session applied (one state change); answers the selected
    // model it names, if any.
    std::optional<QString> installLoadedSession(const PreparedSession& prepared);

private:
    LocalSessionStore m_store = LocalSessionStore::inMemory();
    quint64 m_storeGeneration = 0;
    SessionWriteChain m_chain;
    std::optional<LocalSessionStore> m_pendingStore;
    std::optional<QString> m_pendingId;
    Timer m_saveTimer;
};

}  // namespace kelto
