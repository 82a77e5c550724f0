/*
 * Runs file operations under one root directory with POSIX calls. A relative path first goes
 * through resolve, which refuses escapes in its text, then through requireCanonicalInside or
 * requireFolderInside, which refuse escapes through symbolic links; only then is the entry read or
 * changed. The coroutine methods hand a lambda with copies of its inputs to runOnWorker and await
 * it, while the Now variants do the work on the calling thread. Rename, move and trash all end in
 * renameNoReplace, so none of them overwrites an existing target.
 */
#include "app/copilot/copilot_file_ops.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/accounts/storage_paths.h"
#include "engine/failure.h"
#include "engine/file_manager_reveal.h"
#include "engine/text.h"
#include "engine/worker.h"
#include "app/copilot/copilot_file_ops_error.h"

namespace kelto {

CopilotTextFilePort::~CopilotTextFilePort() = default;
CopilotFileManagerPort::~CopilotFileManagerPort() = default;

namespace {

const QString kOutsideRoot = QStringLiteral("路径越界：不允许访问项目目录之外的位置");
const QString kAbsolutePath = QStringLiteral("路径越界：只接受项目内的相对路径");

// The returned array is a temporary that lives until the end of the caller's full expression, so
// its constData() may be passed straight to a system call but not kept.
QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Describes the entry itself, so a broken symbolic link still yields a value. Any failure gives
// nullopt, not only a missing entry.
std::optional<struct stat> lstatOf(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// Follows symbolic links, so a broken link gives nullopt here although lstatOf finds it.
std::optional<struct stat> statOf(const QString& path) {
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// realpath needs the whole path to exist; a missing last component already gives nullopt, which
// requireCanonicalInside relies on when it climbs to an ancestor.
std::optional<QString> realPath(const QString& path) {
    char buffer[PATH_MAX];
    if (::realpath(nativePath(path).constData(), buffer) == nullptr) return std::nullopt;
    return QFile::decodeName(buffer);
}

// "/a/b" gives "/a". "/a" has its only slash at index 0 and gives "/", as does text without a
// slash.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString baseName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The slash added to the root keeps "/work/app2" from counting as inside "/work/app". The root "/"
// already ends in one; adding another would match nothing.
bool isInside(const QString& path, const QString& root) {
    return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

// The segments hold neither empty parts nor ".", so an empty list means the root itself.
struct Resolved {
    QString absolute;
    QStringList segments;
    bool isRoot() const { return segments.isEmpty(); }
    QString relative() const { return segments.join(QLatin1Char('/')); }
};

// Works on text alone: "a//./b" becomes the segments a and b under the root. ".." is refused even
// where it would stay inside, as in "a/../b". A NUL is refused because the system calls would stop
// reading the path there.
Resolved resolve(const QString& root, const QString& relPath) {
    if (relPath.contains(QChar(0))) throw CopilotFileOpsError(kOutsideRoot);
    QStringList segments;
    for (const QString& segment : relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) throw CopilotFileOpsError(kOutsideRoot);
        segments << segment;
    }
    // Splitting drops the empty part before a leading slash, so without this test "/etc" would
    // pass as "etc" under the root. Coming after the loop, it leaves "/../x" to the other message.
    if (relPath.startsWith(QLatin1Char('/'))) throw CopilotFileOpsError(kAbsolutePath);
    Resolved resolved;
    resolved.segments = segments;
    resolved.absolute = segments.isEmpty() ? root : root + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    return resolved;
}

// The canonical path of `path`, or of its nearest existing ancestor when it
// does not exist (yet), must lie inside the canonical root: a symbolic link
// inside the project must not lead the operation out of it.
void requireCanonicalInside(const QString& root, const QString& path) {
    const std::optional<QString> canonicalRoot = realPath(root);
    if (!canonicalRoot) return;  // no root: the operation fails on its own
    // Climbs until something exists. With root /r and only /r/a present, /r/a/b/c fails twice and
    // the verdict falls on /r/a. The length test ends the climb at the root.
    QString probe = path;
    for (;;) {
        if (const std::optional<QString> canonical = realPath(probe)) {
            if (!isInside(*canonical, *canonicalRoot)) throw CopilotFileOpsError(kOutsideRoot);
            return;
        }
        if (probe == root || probe.size() <= root.size()) return;
        probe = parentOf(probe);
    }
}

// For operations that act on the entry itself (rename, move, trash): its
// folder must be inside; the last component is not followed.
void requireFolderInside(const QString& root, const Resolved& resolved) {
    // The root's parent lies outside by definition, so the root is checked against itself instead.
    if (resolved.isRoot()) {
        requireCanonicalInside(root, root);
        return;
    }
    requireCanonicalInside(root, parentOf(resolved.absolute));
}

// Callers must build paths from the returned, trimmed name. Refusing slashes and dot names keeps
// the result a direct child of the folder it is joined to.
QString checkedName(const QString& name) {
    QString trimmedName = text::trimmed(name);
    if (trimmedName.isEmpty() || trimmedName == QLatin1String(".") || trimmedName == QLatin1String("..") ||
        trimmedName.contains(QLatin1Char('/')) || trimmedName.contains(QChar(0))) {
        throw CopilotFileOpsError(QStringLiteral("名称不合法：") + name);
    }
    return trimmedName;
}

// Uses lstat so that a broken link still counts as occupying its name.
bool exists(const QString& path) { return lstatOf(path).has_value(); }

bool isFolder(const QString& path) {
    const auto st = statOf(path);
    return st && S_ISDIR(st->st_mode);
}

// callerPath serves only the message, which then shows the path as the caller gave it. Sockets,
// pipes and devices are reported as missing.
void moveEntry(const QString& from, const QString& to, const QString& callerPath) {
    const auto st = lstatOf(from);
    if (!st || !(S_ISDIR(st->st_mode) || S_ISREG(st->st_mode) || S_ISLNK(st->st_mode))) {
        throw CopilotFileOpsError(QStringLiteral("条目不存在：") + callerPath);
    }
    CopilotFileOps::renameNoReplace(from, to);
}

// Names match exactly, including case. A match only sets a flag on the entry; the folder is still
// listed.
const QSet<QString>& generatedFolders() {
    static const QSet<QString> names = {
        QStringLiteral("node_modules"), QStringLiteral("build"),      QStringLiteral("dist"),
        QStringLiteral("out"),          QStringLiteral("target"),     QStringLiteral("Pods"),
        QStringLiteral("DerivedData"),  QStringLiteral("venv"),       QStringLiteral("__pycache__"),
        QStringLiteral("coverage"),     QStringLiteral(".dart_tool"), QStringLiteral(".git"),
        QStringLiteral(".idea"),        QStringLiteral(".vscode"),    QStringLiteral(".kelto"),
        QStringLiteral(".wendrix"),
    };
    return names;
}

QList<CopilotFsEntry> listFolder(const QString& root, const QString& relFolder) {
    const Resolved folder = resolve(root, relFolder);
    requireCanonicalInside(root, folder.absolute);
    if (!isFolder(folder.absolute)) throw CopilotFileOpsError(QStringLiteral("目录不存在：") + relFolder);
    const std::optional<QString> canonicalRoot = realPath(root);
    // Gives each entry a path relative to the root: "main.c" in "src" becomes "src/main.c", while
    // entries of the root keep their bare name.
    const QString prefix = folder.isRoot() ? QString() : folder.relative() + QLatin1Char('/');
    QList<CopilotFsEntry> entries;
    const QStringList names =
        QDir(folder.absolute).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name == QLatin1String(".DS_Store")) continue;
        const QString path = folder.absolute + QLatin1Char('/') + name;
        const auto link = lstatOf(path);
        // An entry may vanish between the listing and this call; it is skipped instead of failing
        // the whole folder.
        if (!link) continue;
        CopilotFsEntry entry{name, prefix + name, false, 0, false};
        if (S_ISLNK(link->st_mode)) {
            const std::optional<QString> target = realPath(path);
            if (!target) continue;  // broken link
            // Such a link is listed with the false and zero values it was built with, so nothing
            // about its target is shown, not even that it is a folder.
            if (!canonicalRoot || !isInside(*target, *canonicalRoot)) {
                entries << entry;  // never followed out of the project
                continue;
            }
        }
        // From here a link takes the kind and size of its target, which was found to be inside the
        // root. Anything but folders and regular files is dropped.
        const auto st = statOf(path);
        if (!st) continue;
        if (S_ISDIR(st->st_mode)) {
            entry.isDirectory = true;
            entry.isGenerated = generatedFolders().contains(name);
        } else if (S_ISREG(st->st_mode)) {
            entry.size = st->st_size;
        } else {
            continue;
        }
        entries << entry;
    }
    // Folders come first, then names without regard to case: folder "src" precedes "A.txt", which
    // precedes "b.txt".
    std::sort(entries.begin(), entries.end(), [](const CopilotFsEntry& a, const CopilotFsEntry& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.name.toLower() < b.name.toLower();
    });
    return entries;
}

// The stamp becomes a folder name, so colons are replaced: a time part 10:20:30 turns into
// 10-20-30.
QString localTrashStamp() {
    QString stamp = DateTime::now().toIso8601();
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return stamp;
}

}  // namespace

// Later code joins with its own slash and compares paths to the root as text, so "/work/app//" is
// cut to "/work/app". The size test keeps "/" from becoming empty.
CopilotFileOps::CopilotFileOps(QString root, ChangeHook onChange)
    : m_root(std::move(root)), m_onChange(std::move(onChange)) {
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/'))) m_root.chop(1);
}

void CopilotFileOps::renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return;
    const int err = errno;
    // These codes can mean that the kernel or file system lacks the flag, so the fallback is
    // tried. Others, EEXIST among them, are final. EINVAL also arises when a folder is moved into
    // itself; the plain rename below then fails too.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file to '%1'").arg(to), from, err);
    }
    const auto st = lstatOf(from);
    // Folders cannot be hard linked, so they need rename(), which would silently replace an empty
    // folder at the target; hence the check first.
    if (st && S_ISDIR(st->st_mode)) {
        if (exists(to))
            throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file to '%1'").arg(to), from, EEXIST);
        if (::rename(source.constData(), target.constData()) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file to '%1'").arg(to), from, errno);
        }
        return;
    }
    // link() never replaces an existing name.
    if (::link(source.constData(), target.constData()) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file to '%1'").arg(to), from, errno);
    }
    if (::unlink(source.constData()) != 0) {
        // Both names refer to the entry at this point. If the old one cannot be removed, the new
        // one is taken back so the entry stays where it was. errno is saved first because the
        // second unlink may overwrite it.
        const int unlinkErr = errno;
        ::unlink(target.constData());
        throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file to '%1'").arg(to), from, unlinkErr);
    }
}

QCoro::Task<QString> CopilotFileOps::readText(QString relPath) {
    // Root and hook are copied before the coroutine suspends, so nothing after that reads this
    // object's members.
    const QString root = m_root;
    const ChangeHook hook = m_onChange;
    auto work = runOnWorker([root, relPath]() -> std::pair<QString, QString> {
        const Resolved file = resolve(root, relPath);
        requireCanonicalInside(root, file.absolute);
        const auto st = statOf(file.absolute);
        // A folder or pipe is reported as missing too. Opening a pipe for reading could block the
        // worker.
        if (!st || !S_ISREG(st->st_mode)) throw CopilotFileOpsError(QStringLiteral("文件不存在：") + relPath);
        if (st->st_size > kMaxTextBytes) {
            throw CopilotFileOpsError(QStringLiteral("文件太大（>2MB），不适合在内嵌编辑器里打开：") + relPath);
        }
        QFile handle(file.absolute);
        if (!handle.open(QIODevice::ReadOnly)) {
            throw FileSystemError(QStringLiteral("Cannot open file"), file.absolute, handle.errorString());
        }
        // Asks for one byte more than allowed, which catches a file that grew after the size
        // check: 2,097,152 bytes pass, 2,097,153 are refused.
        const QByteArray bytes = handle.read(kMaxTextBytes + 1);
        if (bytes.size() > kMaxTextBytes) {
            throw CopilotFileOpsError(QStringLiteral("文件太大（>2MB），不适合在内嵌编辑器里打开：") + relPath);
        }
        auto decoded = text::decodeUtf8Strictly(bytes);
        // Undecodable bytes are refused, since replacement characters could later be saved over
        // the original content.
        if (!decoded) throw CopilotFileOpsError(QStringLiteral("这不是文本文件：") + relPath);
        return {file.absolute, *decoded};
    });
    auto [absolute, text] = co_await work;
    // Reached only when the read succeeded, and outside the worker lambda.
    if (hook) hook(absolute, QStringLiteral("读取过"));
    co_return text;
}

QCoro::Task<void> CopilotFileOps::writeText(QString relPath, QString text) {
    const QString root = m_root;
    const ChangeHook hook = m_onChange;
    auto work = runOnWorker([root, relPath, bytes = text.toUtf8()]() -> QString {
        const Resolved file = resolve(root, relPath);
        requireCanonicalInside(root, file.absolute);
        const auto st = statOf(file.absolute);
        if (!st || !S_ISREG(st->st_mode)) {
            throw CopilotFileOpsError(QStringLiteral("文件不存在（编辑期间被移动或删除）：") + relPath);
        }
        // No O_CREAT: the editor never brings back a file that went away.
        const int fd = ::open(nativePath(file.absolute).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            // The file may disappear between stat and open; that case gets the same message as the
            // check above.
            if (errno == ENOENT) {
                throw CopilotFileOpsError(QStringLiteral("文件不存在（编辑期间被移动或删除）：") + relPath);
            }
            throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), file.absolute, errno);
        }
        qsizetype written = 0;
        // write may take fewer bytes than offered: if 4,096 of 10,000 are taken, the next round
        // offers the remaining 5,904. An interrupted call is repeated with nothing counted. Empty
        // text skips the loop, leaving the file emptied by O_TRUNC.
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved before close, which may overwrite errno.
                const int err = errno;
                ::close(fd);
                throw FileSystemError::fromErrno(QStringLiteral("Cannot write to file"), file.absolute, err);
            }
            written += n;
        }
        ::close(fd);
        return file.absolute;
    });
    const QString absolute = co_await work;
    if (hook) hook(absolute, QStringLiteral("创建或修改过"));
}

QCoro::Task<std::optional<DateTime>> CopilotFileOps::textModifiedAt(QString relPath) {
    const QString root = m_root;
    auto work = runOnWorker([root, relPath]() -> std::optional<DateTime> {
        // A refused path throws a Failure and ends as nullopt, so callers cannot tell it from a
        // missing file.
        try {
            const Resolved file = resolve(root, relPath);
            requireCanonicalInside(root, file.absolute);
            const auto st = statOf(file.absolute);
            if (!st) return std::nullopt;
            // Whole microseconds, with the rest cut off: 5 s and 1,234,567 ns give 5,001,234. The
            // cast comes before the multiplication so that it is done in 64 bits.
            return DateTime::fromEpochMicros(qint64(st->st_mtim.tv_sec) * 1'000'000 + st->st_mtim.tv_nsec / 1000);
        } catch (const Failure&) {
            return std::nullopt;
        }
    });
    std::optional<DateTime> modified = co_await work;
    co_return modified;
}

QCoro::Task<QList<CopilotFsEntry>> CopilotFileOps::list(QString relFolder) {
    const QString root = m_root;
    auto work = runOnWorker([root, relFolder] { return listFolder(root, relFolder); });
    QList<CopilotFsEntry> entries = co_await work;
    co_return entries;
}

// Judges only the entries passed in and never touches the disk. The file pointers refer into that
// list and are used only during the call.
QList<CopilotFileSuggestion> CopilotFileOps::suggestionsFor(const QList<CopilotFsEntry>& entries) const {
    QSet<QString> folders;
    QList<const CopilotFsEntry*> files;
    for (const CopilotFsEntry& entry : entries) {
        if (entry.isDirectory) {
            folders.insert(entry.name);
        } else {
            files << &entry;
        }
    }
    QList<CopilotFileSuggestion> suggestions;
    QString codeFolder;
    // "lib" wins when both folders are present.
    if (folders.contains(QStringLiteral("lib"))) {
        codeFolder = QStringLiteral("lib/");
    } else if (folders.contains(QStringLiteral("src"))) {
        codeFolder = QStringLiteral("src/");
    }
    if (!codeFolder.isEmpty()) {
        static const QSet<QString> codeExtensions = {
            "dart", "ts",   "tsx", "js", "mjs", "py",  "rs", "go",  "swift",
            "kt",   "java", "rb",  "c",  "cc",  "cpp", "h",  "hpp", "cs",
        };
        // The limit of five counts files examined, not suggestions made, so a sixth file is
        // ignored even if the first five gave none.
        for (qsizetype i = 0; i < files.size() && i < 5; ++i) {
            const QString& name = files[i]->name;
            // Searching from index 1 leaves out names whose only dot comes first, such as ".c".
            // The extension is what follows the last dot, compared with case.
            if (name.indexOf(QLatin1Char('.'), 1) < 0) continue;
            if (!codeExtensions.contains(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1))) continue;
            suggestions << CopilotFileSuggestion{QStringLiteral("「") + name +
                                                 QStringLiteral("」直接放在项目根目录。这个项目的代码通常放在 ") +
                                                 codeFolder + QStringLiteral(" 下，考虑移过去（会先经你确认）。")};
        }
    }
    if (folders.contains(QStringLiteral("test")) || folders.contains(QStringLiteral("tests"))) {
        // Independent of the loop above: with "lib" and "test" present, "a_test.dart" among the
        // first three files gets both suggestions.
        for (qsizetype i = 0; i < files.size() && i < 3; ++i) {
            const QString& name = files[i]->name;
            if (!name.endsWith(QLatin1String("_test.dart")) && !name.startsWith(QLatin1String("test_"))) continue;
            suggestions << CopilotFileSuggestion{QStringLiteral("「") + name +
                                                 QStringLiteral("」像是测试文件，项目已有测试目录，建议归位。")};
        }
    }
    return suggestions;
}

QCoro::Task<void> CopilotFileOps::createDirectory(QString relParent, QString name) {
    const QString root = m_root;
    auto work = runOnWorker([root, relParent, name] {
        const QString trimmedName = checkedName(name);
        const Resolved parent = resolve(root, relParent);
        requireCanonicalInside(root, parent.absolute);
        const QString folder = parent.absolute + QLatin1Char('/') + trimmedName;
        // Only a folder, or a link to one, gets this message; a file of that name makes mkdir fail
        // with EEXIST. mkdir creates a single level, so the parent must exist, and the umask
        // narrows the mode.
        if (isFolder(folder)) throw CopilotFileOpsError(QStringLiteral("同名目录已存在：") + name);
        if (::mkdir(nativePath(folder).constData(), 0777) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), folder, errno);
        }
    });
    co_await work;
}

void CopilotFileOps::renameNow(const QString& relPath, const QString& newName) const {
    const QString trimmedName = checkedName(newName);
    const Resolved source = resolve(m_root, relPath);
    requireFolderInside(m_root, source);
    if (source.isRoot()) throw CopilotFileOpsError(kOutsideRoot);
    const QString target = parentOf(source.absolute) + QLatin1Char('/') + trimmedName;
    // Gives a readable message for the common case; a target that appears later is still refused
    // by renameNoReplace. Giving an existing entry its current name also ends here.
    if (exists(target)) throw CopilotFileOpsError(QStringLiteral("目标已存在：") + newName);
    moveEntry(source.absolute, target, relPath);
}

QCoro::Task<void> CopilotFileOps::rename(QString relPath, QString newName) {
    // A copy holding just the root goes to the worker, so the lambda does not depend on this
    // object and carries no hook.
    const CopilotFileOps ops(m_root);
    auto work = runOnWorker([ops, relPath, newName] {
        ops.renameNow(relPath, newName);
        return true;
    });
    co_await work;
}

QCoro::Task<void> CopilotFileOps::move(QString relPath, QString relTargetFolder) {
    const QString root = m_root;
    auto work = runOnWorker([root, relPath, relTargetFolder] {
        const Resolved source = resolve(root, relPath);
        const Resolved folder = resolve(root, relTargetFolder);
        // The source is checked by its folder because a link is moved as a link; the target folder
        // is checked with links followed because the entry lands inside it.
        requireFolderInside(root, source);
        if (source.isRoot()) throw CopilotFileOpsError(kOutsideRoot);
        requireCanonicalInside(root, folder.absolute);
        if (!isFolder(folder.absolute)) {
            throw CopilotFileOpsError(QStringLiteral("目标目录不存在：") +
                                      (relTargetFolder.isEmpty() ? QStringLiteral("/") : relTargetFolder));
        }
        const QString name = baseName(source.absolute);
        const QString destination = folder.absolute + QLatin1Char('/') + name;
        // Must precede the existence check, which would otherwise report the entry as its own
        // conflict.
        if (destination == source.absolute) return;
        // Moving "a" into "a/b" would give "a/b/a", which starts with "a/". The slash keeps a move
        // into "ab" allowed.
        if (destination.startsWith(source.absolute + QLatin1Char('/'))) {
            throw CopilotFileOpsError(QStringLiteral("不能把目录移动到它自己内部"));
        }
        if (exists(destination)) throw CopilotFileOpsError(QStringLiteral("目标位置已有同名条目：") + name);
        moveEntry(source.absolute, destination, relPath);
    });
    co_await work;
}

QString CopilotFileOps::deleteToTrashNow(const QString& relPath, const QString& stamp) const {
    const QString& root = m_root;
    const Resolved source = resolve(root, relPath);
    if (source.isRoot()) throw CopilotFileOpsError(QStringLiteral("不能删除项目根目录"));
    requireFolderInside(root, source);
    // Checked before the trash folder is made, so a missing entry leaves no empty folder behind.
    if (!exists(source.absolute)) throw CopilotFileOpsError(QStringLiteral("条目不存在：") + relPath);
    const QString trashFolder = projectViewFolderRelative(root) + QStringLiteral("/trash/") + stamp;
    // Flattens the path into one name: "src/a.txt" becomes "src__a.txt". If that name is already
    // taken under the same stamp, the move fails and both entries stay.
    QString trashPath = trashFolder + QLatin1Char('/') + source.segments.join(QStringLiteral("__"));
    const QString absoluteFolder = root + QLatin1Char('/') + trashFolder;
    // The view folder may itself be a link; check before and after making it.
    requireCanonicalInside(root, absoluteFolder);
    if (!QDir().mkpath(absoluteFolder)) throw FileSystemError(QStringLiteral("Creation failed"), absoluteFolder);
    requireCanonicalInside(root, absoluteFolder);
    moveEntry(source.absolute, root + QLatin1Char('/') + trashPath, relPath);
    return trashPath;
}

QCoro::Task<QString> CopilotFileOps::deleteToTrash(QString relPath) {
    const CopilotFileOps ops(m_root);
    // Taken before the work is handed over, so it marks the request and not the moment the worker
    // gets to it.
    const QString stamp = localTrashStamp();
    auto work = runOnWorker([ops, relPath, stamp] { return ops.deleteToTrashNow(relPath, stamp); });
    QString trashPath = co_await work;
    co_return trashPath;
}

QCoro::Task<void> CopilotFileOps::revealInFinder(QString relPath) {
    const QString root = m_root;
    auto work = runOnWorker([root, relPath] {
        const Resolved entry = resolve(root, relPath);
        // The last component is not followed, so a link itself is revealed, not its target.
        // Existence is not tested here.
        requireFolderInside(root, entry);
        return entry.absolute;
    });
    const QString absolute = co_await work;
    auto reveal = revealLocalPath(absolute);
    co_await reveal;
}

}  // namespace kelto
