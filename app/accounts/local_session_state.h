#pragma once
// The records of one account's "session_state.json": projects with their
// conversations, sidebar groups and account-wide choices, and their exact
// JSON form. Every record is an immutable value; a change makes a new one.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

struct LocalAttachment {
    QString path = {};
    std::optional<QString> label = std::nullopt;
    std::optional<QString> mimeType = std::nullopt;
    std::optional<Json> desktopContext = std::nullopt;
    std::optional<Json> editorContext = std::nullopt;
    std::optional<DateTime> addedAt = std::nullopt;

    Json toJson() const;
    static LocalAttachment fromJson(const Json& object);
    friend bool operator==(const LocalAttachment&, const LocalAttachment&) = default;
};

struct LocalChatMessage {
    QString author = {};
    QString text = {};
    std::optional<DateTime> createdAt = std::nullopt;
    // In the file's order; "kind" = "user" marks the user's messages.
    QList<std::pair<QString, QString>> metadata = {};

    std::optional<QString> metadataValue(const QString& key) const;
    Json toJson() const;
    static LocalChatMessage fromJson(const Json& object);
    friend bool operator==(const LocalChatMessage&, const LocalChatMessage&) = default;
};

struct LocalProjectGroup {
    QString id = {};
    QString title = {};
    bool locked = false;
    bool collapsed = false;
    std::optional<QString> workspaceRoot = std::nullopt;

    Json toJson() const;
    static LocalProjectGroup fromJson(const Json& object);
    friend bool operator==(const LocalProjectGroup&, const LocalProjectGroup&) = default;
};

struct LocalProjectSession;

struct LocalProjectChanges {
    std::optional<bool> archived = std::nullopt;
    std::optional<QString> groupId = std::nullopt;
    std::optional<QList<LocalChatMessage>> messages = std::nullopt;
    std::optional<bool> pinned = std::nullopt;
    std::optional<QList<LocalChatMessage>> queuedMessages = std::nullopt;
    std::optional<QList<LocalAttachment>> recentAttachments = std::nullopt;
    std::optional<QString> selectedModel = std::nullopt;
    std::optional<QString> time = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<DateTime> updatedAt = std::nullopt;
    std::optional<QString> workspaceRoot = std::nullopt;
};

struct LocalProjectSession {
    QString id = {};
    std::optional<QString> title = std::nullopt;
    std::optional<QString> time = std::nullopt;
    QList<LocalChatMessage> messages = {};
    QList<LocalChatMessage> queuedMessages = {};
    std::optional<QString> groupId = std::nullopt;
    bool pinned = false;
    bool archived = false;
    std::optional<QString> workspaceRoot = std::nullopt;
    std::optional<QString> selectedModel = std::nullopt;
    QList<LocalAttachment> recentAttachments = {};
    std::optional<DateTime> updatedAt = std::nullopt;

    // Each given value replaces its field; nothing can be cleared this way.
    LocalProjectSession copyWith(const LocalProjectChanges& changes) const;
    Json toJson() const;
    static LocalProjectSession fromJson(const QString& id, const Json& object);
    friend bool operator==(const LocalProjectSession&, const LocalProjectSession&) = default;
};

struct LocalSessionState;

struct LocalSessionChanges {
    std::optional<QString> activeProjectId = std::nullopt;
    bool clearActiveProjectId = false;
    std::optional<QStringList> deletedProjectIds = std::nullopt;
    std::optional<QList<LocalProjectGroup>> projectGroups = std::nullopt;
    std::optional<QList<LocalProjectSession>> projects = std::nullopt;
    std::optional<QList<LocalAttachment>> recentAttachments = std::nullopt;
    std::optional<QString> selectedModel = std::nullopt;
    std::optional<DateTime> updatedAt = std::nullopt;
};

struct LocalSessionState {
    qint64 schemaVersion = 1;
    std::optional<QString> activeProjectId = std::nullopt;
    std::optional<QString> workspaceRoot = std::nullopt;
    std::optional<QString> selectedModel = std::nullopt;
    QList<LocalAttachment> recentAttachments = {};
    QList<LocalProjectGroup> projectGroups = {};
    // In the file's order; ids are unique.
    QList<LocalProjectSession> projects = {};
    // In first-seen order, without repeats; written sorted.
    QStringList deletedProjectIds = {};
    std::optional<DateTime> updatedAt = std::nullopt;

    // Version 1, nothing in it, updated now.
    static LocalSessionState empty();
    LocalSessionState copyWith(const LocalSessionChanges& changes) const;
    const LocalProjectSession* findProject(const QString& id) const;
    // The stored project, or a fresh one with that id (not added).
    LocalProjectSession projectSession(const QString& id) const;
    // `project` stored under its id (in place, or appended), updated now.
    LocalSessionState withProjectSession(const LocalProjectSession& project) const;
    QList<LocalAttachment> attachmentsForProject(const QString& id) const;

    Json toJson() const;
    static LocalSessionState fromJson(const Json& object);
    friend bool operator==(const LocalSessionState&, const LocalSessionState&) = default;
};

// Drops attachments with a blank path and keeps the first of each exact path.
QList<LocalAttachment> dedupeAttachments(const QList<LocalAttachment>& attachments);

}  // namespace kelto
