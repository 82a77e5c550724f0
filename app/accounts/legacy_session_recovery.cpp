/*
 * Finds old session files under one root folder, reads a chosen one into a snapshot, and merges
 * selected conversations from it into a given state. Both listing and reading go through
 * checkedFile, which walks the path descriptor by descriptor and refuses links. A snapshot carries
 * the SHA-256 of the bytes it came from; that digest is what validateUnchangedNow compares and
 * what the recovered ids are built from, so the same file leads to the same ids. The
 * task-returning methods run their "Now" counterparts on a worker, and mergeInto works purely in
 * memory.
 */
#include "app/accounts/legacy_session_recovery.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/json.h"
#include "engine/worker.h"
#include "engine/text.h"

namespace kelto {

namespace {

const QString kRootFile = QStringLiteral("session_state.json");

QString invalidLocation() { return QStringLiteral("旧记录位置无效。"); }
QString rootUnavailable() { return QStringLiteral("旧记录目录不可用。"); }
QString movedOrLinked() { return QStringLiteral("记录已移动、是链接或不是普通文件，请刷新。"); }

// The pattern must match the whole path, so extra folders or a leading slash fail. It still lets
// "accounts/../session_state.json" through, since dots are allowed in the name; checkedFile turns
// that away when it looks at the parts.
bool isSourcePath(const QString& relative) {
    static const QRegularExpression accounts(
        QRegularExpression::anchoredPattern(QStringLiteral("accounts/[a-zA-Z0-9_.-]+/session_state\\.json")));
    return relative == kRootFile || accounts.match(relative).hasMatch();
}

bool isAccountFolderName(const QString& name) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_.-]+")));
    return name != QLatin1String(".") && name != QLatin1String("..") && pattern.match(name).hasMatch();
}

// One open descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    // The source is left at -1, so its destructor does not close the descriptor that has just
    // changed hands.
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

QByteArray nativePath(const QString& path) { return path.toLocal8Bit(); }

// The root folder, its own last component not followed.
std::optional<Fd> openRoot(const QString& root) {
    // O_NOFOLLOW concerns the last component alone; links higher up in the root's path are still
    // followed.
    const int fd = ::open(nativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Fd owned(fd);
    struct stat st {};
    if (::fstat(owned.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return owned;
}

// Walks `relative` from the root without following any link: every
// component before the last a folder, the last a regular file, each opened
// by its own descriptor and checked on that descriptor. Answers the file,
// open for reading.
Fd checkedFile(const QString& root, const QString& relative) {
    if (!isSourcePath(relative)) throw LegacyRecoveryFailure(invalidLocation());
    std::optional<Fd> rootFd = openRoot(root);
    if (!rootFd) throw LegacyRecoveryFailure(rootUnavailable());
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) throw LegacyRecoveryFailure(invalidLocation());
    }
    Fd dir = std::move(*rootFd);
    // Each name is opened relative to the folder descriptor already held, so renaming or replacing
    // a parent during the walk cannot redirect it. For "accounts/ab/session_state.json" the steps
    // are folder "accounts", folder "ab", then the file.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const QByteArray name = nativePath(parts[i]);
        // A pipe or device must not block or act on open.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
                               : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int fd = ::openat(dir.get(), name.constData(), flags);
        if (fd < 0) {
            // Saved at once, because building the message strings below may overwrite errno.
            const int err = errno;
            // These mean that the entry is gone, is a link or is of the wrong kind, which the user
            // can settle by refreshing. Other errors, such as a denied permission, go on as file
            // system errors.
            if (err == ENOENT || err == ELOOP || err == ENOTDIR || err == ENXIO || err == EWOULDBLOCK)
                throw LegacyRecoveryFailure(movedOrLinked());
            throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), root + QLatin1Char('/') + relative,
                                             err);
        }
        Fd next(fd);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Cannot read file type"),
                                             root + QLatin1Char('/') + relative, errno);
        }
        // The type is asked of the open descriptor, not of the path, so it describes the very file
        // that will be read.
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) throw LegacyRecoveryFailure(movedOrLinked());
        // The move closes the parent folder, so the walk holds no more than two descriptors at a
        // time.
        dir = std::move(next);
    }
    // Non-blocking mode was needed for the open alone. It is cleared for the reads that follow,
    // and a failure to clear it is ignored.
    const int flags = ::fcntl(dir.get(), F_GETFL);
    if (flags >= 0) ::fcntl(dir.get(), F_SETFL, flags & ~O_NONBLOCK);
    return dir;
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Works in stages that each throw on failure: read the bytes under a size limit, check the
// encoding and the JSON, check the version and structure, then build the session state.
// Conversations are taken over only after the whole file has passed.
LegacySessionSnapshot readSnapshot(const QString& root, const LegacySessionSource& source) {
    const QString path = root + QLatin1Char('/') + source.relativePath;
    QByteArray bytes;
    {
        Fd file = checkedFile(root, source.relativePath);
        struct stat st {};
        if (::fstat(file.get(), &st) != 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot stat file"), path, errno);
        // Tested before the buffer is allocated; a file of exactly kMaxFileBytes is still
        // accepted.
        if (st.st_size > LegacySessionRecovery::kMaxFileBytes)
            throw LegacyRecoveryFailure(QStringLiteral("旧记录超过 32 MB，请先拆分备份。"));
        // One byte more than its length, to see a file that grew meanwhile.
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype count = 0;
        // A read may return fewer bytes than asked for, so it is repeated until the buffer is full
        // or the file ends.
        while (count < bytes.size()) {
            const ssize_t n = ::read(file.get(), bytes.data() + count, std::size_t(bytes.size() - count));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), path, errno);
            }
            if (n == 0) break;
            count += n;
        }
        bytes.truncate(count);
        // For a file of 100 bytes the buffer holds 101. An unchanged file gives a count of 100, a
        // grown one 101 and a shrunk one less than 100, and the last two are refused.
        if (count != st.st_size) throw LegacyRecoveryFailure(QStringLiteral("旧记录正在变化，请刷新后重试。"));
        // Still a regular file reached without links.
        checkedFile(root, source.relativePath);
    }

    const QString damaged = QStringLiteral("旧记录格式损坏，原文件未修改。");
    // A byte-order mark is no JSON white space.
    if (text::firstInvalidUtf8(bytes) >= 0 || bytes.startsWith("\xEF\xBB\xBF")) throw LegacyRecoveryFailure(damaged);
    Json root_;
    try {
        root_ = parseJson(bytes);
    } catch (const FormatError&) {
        throw LegacyRecoveryFailure(damaged);
    }

    const QString unsupported = QStringLiteral("不支持这份记录的版本或结构，原文件未修改。");
    if (!root_.is_object()) throw LegacyRecoveryFailure(unsupported);
    const auto version = root_.find("schemaVersion");
    // The version must be the integer 1: the number 1.0 and the string "1" are both refused.
    const bool versionOne =
        version != root_.end() && ((version->is_number_integer() && version->get<std::int64_t>() == 1) ||
                                   (version->is_number_unsigned() && version->get<std::uint64_t>() == 1));
    const auto projects = root_.find("projects");
    // An empty "projects" object passes and gives a snapshot without conversations.
    if (!versionOne || projects == root_.end() || !projects->is_object() ||
        projects->size() > std::size_t(LegacySessionRecovery::kMaxProjects))
        throw LegacyRecoveryFailure(unsupported);
    for (const auto& [id, project] : projects->items()) {
        (void)id;
        if (!project.is_object()) throw LegacyRecoveryFailure(unsupported);
    }

    const LocalSessionState state = LocalSessionState::fromJson(root_);
    LegacySessionSnapshot snapshot;
    snapshot.source = source;
    // Taken over the raw bytes, not the parsed content, so even a change of white space counts as
    // a changed file.
    snapshot.digest = sha256Hex(bytes);
    for (const LocalProjectSession& project : state.projects) {
        if (!state.deletedProjectIds.contains(project.id)) snapshot.projects << project;
    }
    return snapshot;
}

// Left out silently: a candidate that is missing, a link, or unreadable.
bool accepted(const QString& root, const QString& relative) {
    try {
        checkedFile(root, relative);
        return true;
    } catch (const LegacyRecoveryFailure&) {
        return false;
    } catch (const FileSystemError&) {
        return false;
    }
}

}  // namespace

LegacyRecoveryFailure::LegacyRecoveryFailure(QString message)
    : Failure(QStringLiteral("legacy_recovery"), std::move(message)) {}

QString LegacySessionSource::label() const {
    if (relativePath == kRootFile) return QStringLiteral("旧版未分账号记录");
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    // value(1) gives the folder name, "ab" for "accounts/ab/session_state.json", and an empty
    // string when the path has no second part.
    return QStringLiteral("旧账号目录：") + parts.value(1);
}

QString LegacySessionSnapshot::recoveredGroupId(const QString& digest) { return QStringLiteral("recovered-") + digest; }

// The old id is hashed, so whatever characters or length it has, its part of the new id is 64
// hexadecimal digits. Having the file's digest in front keeps equal old ids from different files
// apart.
QString LegacySessionSnapshot::recoveredProjectId(const QString& digest, const QString& legacyId) {
    return QStringLiteral("recovered-") + digest + QLatin1Char('-') + sha256Hex(legacyId.toUtf8());
}

LocalSessionState LegacySessionSnapshot::mergeInto(const LocalSessionState& state,
                                                   const QSet<QString>& selectedIds) const {
    // The selection is checked in full before anything is copied; a single unknown id refuses the
    // whole merge.
    QSet<QString> known;
    for (const LocalProjectSession& project : projects) known.insert(project.id);
    if (selectedIds.isEmpty() ||
        !std::all_of(selectedIds.begin(), selectedIds.end(), [&](const QString& id) { return known.contains(id); }))
        throw LegacyRecoveryFailure(QStringLiteral("请重新选择要恢复的对话。"));

    const QString groupId = recoveredGroupId(digest);
    QList<LocalProjectSession> merged = state.projects;
    QSet<QString> present;
    for (const LocalProjectSession& project : merged) present.insert(project.id);
    const QSet<QString> deleted(state.deletedProjectIds.begin(), state.deletedProjectIds.end());
    for (const LocalProjectSession& legacy : projects) {
        if (!selectedIds.contains(legacy.id)) continue;
        const QString id = recoveredProjectId(digest, legacy.id);
        // Ids are the same on each import, so a conversation recovered earlier is found here and
        // skipped, and one the user has since deleted does not come back. Adding each new id to
        // `present` also covers an old id that occurs twice in the snapshot.
        if (present.contains(id) || deleted.contains(id)) continue;
        // Built field by field rather than copied whole: what is not set here keeps its default,
        // and the last field of each message is left empty.
        LocalProjectSession copy;
        copy.id = id;
        copy.title = legacy.title.value_or(QStringLiteral("恢复的对话"));
        for (const LocalChatMessage& message : legacy.messages)
            copy.messages << LocalChatMessage{message.author, message.text, message.createdAt, {}};
        copy.groupId = groupId;
        copy.updatedAt = legacy.updatedAt;
        merged << copy;
        present.insert(id);
    }

    QList<LocalProjectGroup> groups = state.projectGroups;
    // The group is added only together with a new conversation. A repeated import that adds
    // nothing therefore does not bring back a group that has been removed.
    const bool grew = merged.size() > state.projects.size();
    const bool hasGroup =
        std::any_of(groups.begin(), groups.end(), [&](const LocalProjectGroup& g) { return g.id == groupId; });
    if (grew && !hasGroup)
        groups << LocalProjectGroup{groupId, QStringLiteral("恢复的旧记录"), false, false, std::nullopt};

    LocalSessionState next = state;
    next.projects = merged;
    next.projectGroups = groups;
    return next;
}

LegacySessionRecovery::LegacySessionRecovery(QString root) : m_root(std::move(root)) {}

QList<LegacySessionSource> LegacySessionRecovery::listSourcesNow() const {
    QList<LegacySessionSource> sources;
    std::optional<Fd> rootFd = openRoot(m_root);
    // A missing root means an empty list here, whereas reading a source from it throws.
    if (!rootFd) return sources;
    if (accepted(m_root, kRootFile)) sources << LegacySessionSource{kRootFile};

    const int accountsFd = ::openat(rootFd->get(), "accounts", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (accountsFd >= 0) {
        // The stream owns the descriptor from here on.
        DIR* dir = ::fdopendir(accountsFd);
        if (!dir) {
            ::close(accountsFd);
        } else {
            // The limit includes the root record, so when that is present at most 249 account
            // records join it.
            while (sources.size() < kMaxSources) {
                errno = 0;
                const dirent* entry = ::readdir(dir);
                if (!entry) break;
                const QString name = QString::fromLocal8Bit(entry->d_name);
                if (!isAccountFolderName(name)) continue;
                struct stat st {};
                // Looks at the entry itself without following a link, which skips links and plain
                // files before the full walk in accepted.
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                const QString relative = QStringLiteral("accounts/") + name + QStringLiteral("/session_state.json");
                if (accepted(m_root, relative)) sources << LegacySessionSource{relative};
            }
            ::closedir(dir);
        }
    }
    // Directory order is arbitrary, so sorting keeps the list steady between calls. Account
    // records come before the root one, as "accounts/" sorts before "session_state.json".
    std::sort(sources.begin(), sources.end(), [](const LegacySessionSource& a, const LegacySessionSource& b) {
        return a.relativePath < b.relativePath;
    });
    return sources;
}

LegacySessionSnapshot LegacySessionRecovery::readNow(const LegacySessionSource& source) const {
    return readSnapshot(m_root, source);
}

void LegacySessionRecovery::validateUnchangedNow(const LegacySessionSnapshot& snapshot) const {
    // Reads the file again through all the checks, so one that has vanished or become damaged
    // throws here as well, with its own message.
    const LegacySessionSnapshot again = readNow(snapshot.source);
    if (again.digest != snapshot.digest)
        throw LegacyRecoveryFailure(QStringLiteral("预览后旧记录发生了变化，请刷新并重新确认。"));
}

QCoro::Task<QList<LegacySessionSource>> LegacySessionRecovery::listSources() const {
    // The worker gets a copy of the root and builds its own object from it, so it does not depend
    // on this one still being alive.
    const QString root = m_root;
    auto work = runOnWorker([root] { return LegacySessionRecovery(root).listSourcesNow(); });
    co_return co_await work;
}

QCoro::Task<LegacySessionSnapshot> LegacySessionRecovery::read(LegacySessionSource source) const {
    const QString root = m_root;
    auto work = runOnWorker([root, source] { return LegacySessionRecovery(root).readNow(source); });
    co_return co_await work;
}

QCoro::Task<void> LegacySessionRecovery::validateUnchanged(LegacySessionSnapshot snapshot) const {
    const QString root = m_root;
    auto work = runOnWorker([root, snapshot] { LegacySessionRecovery(root).validateUnchangedNow(snapshot); });
    co_await work;
}

}  // namespace kelto
