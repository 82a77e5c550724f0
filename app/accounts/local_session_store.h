#pragma once
// One account's "session_state.json": loaded once and cached, placeholder
// titles repaired with a backup copy, every change written whole through a
// private temporary file renamed into place. Disk work runs on a worker;
// saves land one at a time, in the order they were issued.
#include <QCoroTask>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/local_session_state.h"

namespace kelto {

class LocalSessionStore {
public:
    // A file-backed store for the account; throws the storage identity's
    // FormatError when the identity is incomplete.
    static LocalSessionStore forAccount(const AccountSession& account, const QString& accountServer);
    static LocalSessionStore inMemory();

    bool isInMemory() const;
    // The backing file; an in-memory store fails with "In-memory sessions have
    // no backing file".
    QCoro::Task<QString> file() const;

    QCoro::Task<LocalSessionState> load(bool refresh = false) const;
    QCoro::Task<void> save(LocalSessionState state) const;
    QCoro::Task<LocalSessionState> mutate(std::function<LocalSessionState(const LocalSessionState&)> change) const;

    QCoro::Task<LocalSessionState> setActiveProject(QString projectId) const;
    QCoro::Task<LocalSessionState> setProjectTitle(QString projectId, QString title) const;
    QCoro::Task<LocalSessionState> replaceMessages(QString projectId, QList<LocalChatMessage> messages) const;
    QCoro::Task<LocalSessionState> replaceQueuedMessages(QString projectId, QList<LocalChatMessage> messages) const;
    QCoro::Task<LocalSessionState> replaceRecentAttachments(QString projectId,
                                                            QList<LocalAttachment> attachments) const;
    QCoro::Task<LocalSessionState> setSelectedModel(QString model) const;
    QCoro::Task<LocalSessionState> replaceProjectGroups(QList<LocalProjectGroup> groups) const;
    struct ProjectMetadata {
        std::optional<bool> archived = std::nullopt;
        std::optional<QString> groupId = std::nullopt;
        std::optional<bool> pinned = std::nullopt;
        std::optional<QString> time = std::nullopt;
        std::optional<QString> title = std::nullopt;
        std::optional<QString> workspaceRoot = std::nullopt;
    };
    QCoro::Task<LocalSessionState> setProjectMetadata(QString projectId, ProjectMetadata metadata) const;
    QCoro::Task<LocalSessionState> removeProject(QString projectId) const;
    QCoro::Task<LocalSessionState> setProjectGroup(QString projectId, QString groupId) const;
    QCoro::Task<LocalSessionState> setProjectWorkspaceRoot(QString projectId, QString folder) const;

    // Test hooks, run on the worker. `beforeRead` runs at the start of every
    // disk load. `beforeReplace` runs just before the session file is
    // replaced: before a save's rename, and before a title repair checks that
    // nobody changed the file; throwing aborts that save or load and leaves
    // the file and the cache as they were.
    struct DiskHooks {
        std::function<void()> beforeRead = {};
        std::function<void()> beforeReplace = {};
    };
    void setDiskHooks(DiskHooks hooks) const;

    // The cached state, none before the first load.
    std::optional<LocalSessionState> cached() const;

    // Shared by copies of one store and by its running operations.
    struct Shared;

private:
    explicit LocalSessionStore(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> m_shared;
};

}  // namespace kelto
