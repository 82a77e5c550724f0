/*
 * Loads, caches and saves one account's session state, with file work handed to a worker. The
 * setters all go through mutate, which takes the state from load, applies a function to it and
 * passes the result to save. The coroutines work on one Shared record that holds the cache, the
 * read in progress and the last save issued. Overlapping plain loads join one read, and saves are
 * chained so that they reach the disk in the order they were issued. An in-memory store uses the
 * same methods but only its cache, never a file.
 */
#include "app/accounts/local_session_store.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/accounts/account_storage_identity.h"
#include "app/accounts/project_titles.h"
#include "app/accounts/shared_result.h"
#include "app/accounts/storage_paths.h"
#include "engine/atomic_write.h"
#include "engine/clock.h"
#include "engine/failure.h"
#include "engine/text.h"
#include "engine/worker.h"
#include "engine/outcome.h"

namespace kelto {

// State held through a shared_ptr by the store and by its running coroutines, so a read or save in
// progress can finish after the store object is gone. Either inMemory is true and the cache is
// filled from the start, or identity is set and names the file.
struct LocalSessionStore::Shared {
    bool inMemory = false;
    std::optional<AccountStorageIdentity> identity;
    std::optional<LocalSessionState> cache;
    // The newest read in progress, or an empty handle. load lets later callers wait on it instead
    // of reading the file again.
    SharedResult<LocalSessionState> pending;
    // The last save issued; the next one starts once it has finished.
    SharedResult<bool> lastSave;
    LocalSessionStore::DiskHooks hooks;
};

namespace {

QString sessionFilePath(const LocalSessionStore::Shared& shared);

// A new file, private from its creation, with `bytes` flushed to disk.
void writeNewPrivateFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail if the name is taken, so an existing backup is never overwritten.
    // Giving the mode here leaves no moment at which others could open the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), path, errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked. With 10 bytes and a first result of 4, the next
        // round starts at offset 4 and asks for 6.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal interrupted the call before anything was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno and hide the real cause.
            const int err = errno;
            ::close(fd);
            throw FileSystemError::fromErrno(QStringLiteral("Cannot write file"), path, err);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw FileSystemError::fromErrno(QStringLiteral("Cannot flush file"), path, err);
    }
    ::close(fd);
}

// Title repair and ordinary saves both build their bytes here, so the two write the same layout
// with a final newline.
QByteArray prettyText(const Json& value) {
    QByteArray bytes = dumpJsonBytes(value, 2);
    bytes.append('\n');
    return bytes;
}

// None for a missing or blank file. Runs on the worker.
std::optional<LocalSessionState> readSessionFile(const QString& path, qint64 micros,
                                                 const LocalSessionStore::DiskHooks& hooks) {
    if (hooks.beforeRead) hooks.beforeRead();
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    // Checked before the mode is touched: a folder is never made 600.
    if (info.isDir())
        throw FileSystemError(QStringLiteral("Cannot open file"), path, QStringLiteral("Is a directory"), EISDIR);
    restrictFileToCurrentUser(path);
    // These exact bytes serve three times: they are parsed, written to the backup and compared
    // with the file again before it is replaced.
    const QByteArray original = readWholeFile(path);
    // The decoded text is used only to reject invalid UTF-8 and to spot a blank file; parsing
    // below works on the bytes.
    const auto text = text::decodeUtf8Strictly(original);
    if (!text) throw FormatError(QStringLiteral("Invalid UTF-8 in ") + path);
    if (text::isBlank(*text)) return std::nullopt;
    Json root = parseJson(original);
    if (!root.is_object()) throw FormatError(QStringLiteral("Session state root must be a JSON object"));

    // A positive count means titles in root were repaired, and the file is then rewritten. With a
    // count of 0 the file's content is left alone.
    if (recoverLegacyTitlesInJson(root) > 0) {
        const QString stamp = QString::number(micros);
        // With stamp 1700 the name ends in "session_state.json.before-title-repair.1700.bak". The
        // backup is flushed before the main file is replaced, so the old content is already on
        // disk if the replacement fails.
        const QString backup = path + QStringLiteral(".before-title-repair.") + stamp + QStringLiteral(".bak");
        createPrivateFolders(QFileInfo(path).absolutePath());
        writeNewPrivateFile(backup, original);
        restrictFileToCurrentUser(backup);
        // The process id keeps two processes that repair at the same microsecond from choosing the
        // same temporary name.
        const QString temporary = path + QStringLiteral(".title-repair.") + stamp + QLatin1Char('.') +
                                  QString::number(qint64(::getpid())) + QStringLiteral(".tmp");
        // Reads the file once more and throws if its bytes differ from those loaded, rather than
        // going on with a repair based on old content. The reference to hooks holds because the
        // write happens inside this call.
        const auto unchanged = [path, original, &hooks] {
            if (hooks.beforeReplace) hooks.beforeReplace();
            if (readWholeFile(path) != original) {
                throw FileSystemError(QStringLiteral("Session changed during title recovery; retry load"), QString());
            }
        };
        writeFileAtomically(path, prettyText(root), {temporary, 0600, unchanged});
    }
    return LocalSessionState::fromJson(root);
}

// Runs on the worker.
void writeSessionFile(const QString& path, const LocalSessionState& state, qint64 micros,
                      const std::function<void()>& beforeRename) {
    // The folder has to exist first, because the temporary file is created beside the target. On
    // an account's first save neither is there yet.
    createPrivateFolders(QFileInfo(path).absolutePath());
    writeFileAtomically(path, prettyText(state.toJson()), {temporarySiblingPath(path, micros), 0600, beforeRename});
    restrictFileToCurrentUser(path);
}

// Dereferences identity, so it must not be called for an in-memory store; file, load and save each
// deal with that case first.
QString sessionFilePath(const LocalSessionStore::Shared& shared) {
    return appDataPath() + QStringLiteral("/profiles/v2/") + shared.identity->key() +
           QStringLiteral("/session_state.json");
}

QCoro::Task<LocalSessionState> loadFromDisk(std::shared_ptr<LocalSessionStore::Shared> shared) {
    const QString path = sessionFilePath(*shared);
    const qint64 micros = Clock::current().epochMicros();
    // Path, time and hooks are taken before the worker starts and copied into its function, so the
    // worker never touches Shared.
    const LocalSessionStore::DiskHooks hooks = shared->hooks;
    auto reading = runOnWorker([path, micros, hooks] { return readSessionFile(path, micros, hooks); });
    std::optional<LocalSessionState> read = co_await reading;
    // A missing or blank file becomes an empty state that is cached but not written; the file
    // first appears with a save. If the read throws, this is not reached and the cache keeps its
    // old value.
    LocalSessionState state = read ? std::move(*read) : LocalSessionState::empty();
    shared->cache = state;
    co_return state;
}

DateTime now() { return DateTime::now(); }

}  // namespace

LocalSessionStore::LocalSessionStore(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

// The cache starts unset, so the first load reads the file. Each call makes its own Shared: stores
// from separate calls have separate caches, and their saves are not ordered against each other.
LocalSessionStore LocalSessionStore::forAccount(const AccountSession& account, const QString& accountServer) {
    auto shared = std::make_shared<Shared>();
    shared->identity = accountStorageIdentityFor(account, accountServer);
    return LocalSessionStore(std::move(shared));
}

LocalSessionStore LocalSessionStore::inMemory() {
    auto shared = std::make_shared<Shared>();
    shared->inMemory = true;
    // Filled at once because load dereferences the cache of an in-memory store without testing it.
    shared->cache = LocalSessionState::empty();
    return LocalSessionStore(std::move(shared));
}

bool LocalSessionStore::isInMemory() const { return m_shared->inMemory; }

// Returns a copy without starting a read. For an account store it is none until a load or save has
// succeeded.
std::optional<LocalSessionState> LocalSessionStore::cached() const { return m_shared->cache; }

// Affects loads started later. A save picks up its hook only when its turn comes, so one still
// queued uses the hooks set in the meantime.
void LocalSessionStore::setDiskHooks(DiskHooks hooks) const { m_shared->hooks = std::move(hooks); }

// As a coroutine, it delivers the StateError when the task is awaited, not at the call itself.
QCoro::Task<QString> LocalSessionStore::file() const {
    const auto shared = m_shared;
    if (shared->inMemory) throw StateError(QStringLiteral("In-memory sessions have no backing file"));
    co_return sessionFilePath(*shared);
}

QCoro::Task<LocalSessionState> LocalSessionStore::load(bool refresh) const {
    // A coroutine keeps only the this pointer, which may dangle after a suspension. This copy
    // keeps the shared state alive until the end.
    const auto shared = m_shared;
    // Copies: QCoro moves from what co_return names.
    if (shared->inMemory || (!refresh && shared->cache)) {
        LocalSessionState cached = *shared->cache;
        co_return cached;
    }
    // Two plain loads issued together cause one read, and the second gets the first one's result.
    // A refresh skips this and starts its own read, since one already running may have seen older
    // content.
    if (!refresh && shared->pending.isValid() && !shared->pending.isDone()) {
        const auto pending = shared->pending;
        auto waiting = pending.wait();
        co_return co_await waiting;
    }
    auto reading = loadFromDisk(shared);
    const auto flight = SharedResult<LocalSessionState>::start(std::move(reading));
    shared->pending = flight;
    // A failure is held as a value here and surfaces only at take(), so that pending is cleared
    // after a failed read as well.
    auto waiting = awaitOutcome(flight.wait());
    Outcome<LocalSessionState> outcome = co_await waiting;
    // A refresh may have put its own read into pending during the wait. Comparing first keeps this
    // call from removing that newer entry.
    if (shared->pending == flight) shared->pending = {};
    co_return outcome.take();
}

QCoro::Task<void> LocalSessionStore::save(LocalSessionState state) const {
    const auto shared = m_shared;
    // Stamps a copy, replacing any updatedAt the caller had set.
    LocalSessionState next = state.copyWith({.updatedAt = now()});
    if (shared->inMemory) {
        shared->cache = std::move(next);
        co_return;
    }
    const QString path = sessionFilePath(*shared);
    const qint64 micros = Clock::current().epochMicros();
    // One step per save: wait for the save issued before, then write, rename
    // and set the cache, so an older state never lands after a newer one.
    auto step = [](std::shared_ptr<Shared> shared, SharedResult<bool> previous, QString path, LocalSessionState next,
                   qint64 micros) -> QCoro::Task<bool> {
        // Invalid only for the first save. The step receives everything as parameters, which a
        // coroutine copies into its frame; lambda captures would live in the lambda object
        // instead.
        if (previous.isValid()) {
            try {
                auto waiting = previous.wait();
                co_await waiting;
            } catch (...) {
                // That save failed for its own caller; this one still runs.
            }
        }
        const auto check = shared->hooks.beforeReplace;
        auto writing = runOnWorker([path, next, micros, check] { writeSessionFile(path, next, micros, check); });
        co_await writing;
        // Reached only after the write succeeded. A failed save leaves the cache at the last state
        // read or written, and the next mutate starts from that.
        shared->cache = std::move(next);
        co_return true;
    };
    // There is no co_await between reading lastSave here and replacing it below, so the chain
    // follows the order of the calls: with saves A, B and C, B waits for A and C for B.
    auto stepping = step(shared, shared->lastSave, path, std::move(next), micros);
    const auto flight = SharedResult<bool>::start(std::move(stepping));
    shared->lastSave = flight;
    auto waiting = flight.wait();
    co_await waiting;
}

// If load throws, for instance on a file that is not valid UTF-8, neither change nor save runs, so
// such a file is not replaced by an empty state. The result keeps the updatedAt that change gave
// it, as save stamps its own copy.
QCoro::Task<LocalSessionState> LocalSessionStore::mutate(
    std::function<LocalSessionState(const LocalSessionState&)> change) const {
    auto loading = load();
    const LocalSessionState current = co_await loading;
    LocalSessionState changed = change(current);
    auto saving = save(changed);
    co_await saving;
    co_return changed;
}

// An unknown id is not an error: projectSession supplies a fresh project and withProjectSession
// adds it, so the active id has an entry in the list.
QCoro::Task<LocalSessionState> LocalSessionStore::setActiveProject(QString projectId) const {
    auto task = mutate([projectId](const LocalSessionState& s) {
        const LocalProjectSession project = s.projectSession(projectId).copyWith({.updatedAt = now()});
        return s.withProjectSession(project).copyWith({.activeProjectId = projectId, .updatedAt = now()});
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::setProjectTitle(QString projectId, QString title) const {
    auto task = mutate([projectId, title](const LocalSessionState& s) {
        const QString trimmed = text::trimmed(title);
        LocalProjectChanges changes{.updatedAt = now()};
        // "  Plan " is stored as "Plan". A blank title leaves the old one in place, though the
        // project's time still moves.
        if (!trimmed.isEmpty()) changes.title = trimmed;
        return s.withProjectSession(s.projectSession(projectId).copyWith(changes));
    });
    co_return co_await task;
}

// Replaces the whole list. An empty one still counts as given, so it clears the conversation;
// queued messages stay.
QCoro::Task<LocalSessionState> LocalSessionStore::replaceMessages(QString projectId,
                                                                  QList<LocalChatMessage> messages) const {
    auto task = mutate([projectId, messages](const LocalSessionState& s) {
        return s.withProjectSession(s.projectSession(projectId).copyWith({.messages = messages, .updatedAt = now()}));
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::replaceQueuedMessages(QString projectId,
                                                                        QList<LocalChatMessage> messages) const {
    auto task = mutate([projectId, messages](const LocalSessionState& s) {
        return s.withProjectSession(
            s.projectSession(projectId).copyWith({.queuedMessages = messages, .updatedAt = now()}));
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::replaceRecentAttachments(QString projectId,
                                                                           QList<LocalAttachment> attachments) const {
    auto task = mutate([projectId, attachments](const LocalSessionState& s) {
        const QList<LocalAttachment> list = dedupeAttachments(attachments);
        const LocalSessionState withList = s.copyWith({.recentAttachments = list, .updatedAt = now()});
        // Builds on withList, not on s, as starting from s would lose the account-wide list just
        // set. With both lists equal, an empty one really shows as empty, since the fallback in
        // attachmentsForProject is empty too.
        return withList.withProjectSession(
            withList.projectSession(projectId).copyWith({.recentAttachments = list, .updatedAt = now()}));
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::setSelectedModel(QString model) const {
    auto task = mutate([model](const LocalSessionState& s) {
        LocalSessionState next = s.copyWith({.selectedModel = model, .updatedAt = now()});
        // The choice is stored account-wide and also in the active project, if there is one. Other
        // projects keep their own model, and the active project's updatedAt is not moved.
        if (next.activeProjectId) {
            next =
                next.withProjectSession(next.projectSession(*next.activeProjectId).copyWith({.selectedModel = model}));
        }
        return next;
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::replaceProjectGroups(QList<LocalProjectGroup> groups) const {
    auto task = mutate([groups](const LocalSessionState& s) {
        QList<LocalProjectGroup> kept;
        for (const LocalProjectGroup& g : groups) {
            // Tests for an empty id only; one made of spaces is kept. Projects are not touched, so
            // their groupId stays even if its group is gone from the new list.
            if (!g.id.isEmpty()) kept << g;
        }
        return s.copyWith({.projectGroups = kept, .updatedAt = now()});
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::setProjectMetadata(QString projectId, ProjectMetadata m) const {
    auto task = mutate([projectId, m](const LocalSessionState& s) {
        // Messages, queue, attachments and model are not among these changes and carry over. The
        // time comes from now(), not from m.
        return s.withProjectSession(s.projectSession(projectId).copyWith({.archived = m.archived,
                                                                          .groupId = m.groupId,
                                                                          .pinned = m.pinned,
                                                                          .time = m.time,
                                                                          .title = m.title,
                                                                          .updatedAt = now(),
                                                                          .workspaceRoot = m.workspaceRoot}));
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::removeProject(QString projectId) const {
    auto task = mutate([projectId](const LocalSessionState& s) {
        QList<LocalProjectSession> projects;
        for (const LocalProjectSession& p : s.projects) {
            if (p.id != projectId) projects << p;
        }
        QStringList deleted = s.deletedProjectIds;
        // The id is recorded even if no project had it, and only once however often it is removed.
        if (!deleted.contains(projectId)) deleted << projectId;
        // Removing "b" while "a" is active gives false here and "a" stays active; removing "a"
        // clears it. With no active project the comparison is false.
        return s.copyWith({.clearActiveProjectId = s.activeProjectId == projectId,
                           .deletedProjectIds = deleted,
                           .projects = projects,
                           .updatedAt = now()});
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::setProjectGroup(QString projectId, QString groupId) const {
    auto task = mutate([projectId, groupId](const LocalSessionState& s) {
        const QString trimmed = text::trimmed(groupId);
        LocalProjectChanges changes{.updatedAt = now()};
        // A blank group id keeps the current group, so this call can move a project but not take
        // it out of a group.
        if (!trimmed.isEmpty()) changes.groupId = trimmed;
        return s.withProjectSession(s.projectSession(projectId).copyWith(changes));
    });
    co_return co_await task;
}

QCoro::Task<LocalSessionState> LocalSessionStore::setProjectWorkspaceRoot(QString projectId, QString folder) const {
    auto task = mutate([projectId, folder](const LocalSessionState& s) {
        // The folder is stored as given, without trimming, and an empty string also replaces the
        // old root.
        return s.withProjectSession(
            s.projectSession(projectId).copyWith({.updatedAt = now(), .workspaceRoot = folder}));
    });
    co_return co_await task;
}

}  // namespace kelto
