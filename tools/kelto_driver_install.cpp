/*
 * Installs, upgrades, swaps back and cleans up one application bundle under a root folder. begin()
 * checks the state on disk, makes a private staging folder and hands out a lease; download(),
 * publish() and finish() then work only with that lease. A first installation is renamed into
 * place, while an upgrade exchanges the old and new bundles, so its staging folder becomes the
 * backup. The backup folder's receipt and lock file carry the state between processes: inspect()
 * works out from them and the folders' identities what happened, and restoreBackup() and
 * discardIncomplete() act only on its answer.
 */
#include "tools/kelto_driver_install.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/atomic_write.h"
#include "engine/clock.h"
#include "tools/kelto_bundle_signature.h"
#include "tools/kelto_driver_settings.h"
#include "tools/kelto_property_list.h"
#include "tools/kelto_tool_json.h"
#include "tools/kelto_tool_paths.h"
#include "tools/kelto_uuid_text.h"

namespace kelto {

namespace {

using Kind = KeltoDriverInstallFailure::Kind;

[[noreturn]] void fail(Kind kind) { throw KeltoDriverInstallFailure(kind); }

// The backup's name is fixed, so a later process can find it and at most one exists under a root.
// An installation's staging folder gets the lease appended to its prefix instead.
const char kBackupName[] = ".kelto-cua-backup";
const char kInstallPrefix[] = ".kelto-cua-install-";
const char kArchiveName[] = "driver.tar.gz";

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The path with every link resolved, or none when it does not resolve.
std::optional<QByteArray> realPath(const QByteArray& path) {
    // realpath writes up to PATH_MAX bytes, its terminator included, into a buffer given to it, so
    // this one must not be smaller.
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer)) return std::nullopt;
    return QByteArray(buffer);
}

// True only when no component of the path is a link. A path that does not exist gives false too,
// so this also refuses missing folders.
bool resolvesToItself(const QString& path) {
    const auto real = realPath(native(path));
    return real && *real == native(QDir::cleanPath(path));
}

// Uses lstat, so a dangling link counts as existing and its name as taken.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// "<device>:<inode>" of a folder's own status; none for anything else.
std::optional<QString> nodeId(const QString& path) {
    // Device 2049 and inode 131 give "2049:131". A rename within one file system keeps both
    // numbers, which is how a bundle is recognised after it has changed places.
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// The resolved path of a process's executable; one replaced while it runs
// still counts where it was.
QByteArray executableOf(const QByteArray& link) {
    if (const auto real = realPath(link)) return *real;
    char buffer[PATH_MAX];
    // readlink does not terminate its result, so the length must come from n.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0) return {};
    QByteArray target(buffer, n);
    // Linux appends " (deleted)", 10 characters, to the link of an executable whose file was
    // unlinked. With it cut off, the old location can still be compared with the bundle's folder.
    if (target.endsWith(" (deleted)")) target.chop(10);
    if (const auto real = realPath(target)) return *real;
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(target)));
}

// Removes `path` and everything in it without following a link; throws the
// file system's error.
void removeTree(int parentFd, const QByteArray& name, const QString& shown) {
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that is already gone counts as removed, so repeating a deletion that stopped
        // halfway works.
        if (errno == ENOENT) return;
        throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), shown, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW makes the open fail if a link took the folder's place after the status was
        // read. Working from descriptors keeps the recursion inside the tree even if a parent
        // folder is renamed.
        const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), shown, errno);
        // On success the stream owns fd, and closedir closes it; only the failure branch may close
        // it directly.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            // close can change errno, so the value is kept first.
            const int err = errno;
            ::close(fd);
            throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), shown, err);
        }
        // The names are collected before anything is deleted, because removing entries while
        // readdir walks the folder can make the walk unreliable.
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..") names << child;
        }
        try {
            for (const QByteArray& child : names) {
                removeTree(::dirfd(dir), child, shown + QLatin1Char('/') + QFile::decodeName(child));
            }
        } catch (...) {
            ::closedir(dir);
            throw;
        }
        ::closedir(dir);
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), shown, errno);
        }
        return;
    }
    if (::unlinkat(parentFd, name.constData(), 0) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), shown, errno);
    }
}

// Splits the path into an opened parent and a last name: "/a/b/" is cleaned to "/a/b", giving
// parent "/a" and name "b". For "/b" the slash is at 0 and the parent is "/". Callers pass
// absolute paths.
void removeTree(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : clean.left(slash);
    const int fd = ::open(native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), path, errno);
    try {
        removeTree(fd, native(clean.mid(slash + 1)), clean);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::optional<quint64> statvfsFreeBytes(const QString& root) {
    struct statvfs st {};
    if (::statvfs(native(root).constData(), &st) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot read the file system's attributes"), root, errno);
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. 131072 blocks
    // of 4096 bytes make 536870912, just enough for begin(), which refuses only less than that.
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

// A missing key and a value that is not a string both give an empty text. Where the difference
// matters, as with the receipt's "new", callers ask contains() as well.
QString stringOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? jsonToQString(it->get_ref<const std::string&>()) : QString();
}

// Flushes a file or, with O_DIRECTORY, a folder's entries to the disk. A failure to open or flush
// is reported as Recovery.
void syncOpened(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(Kind::Recovery);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) fail(Kind::Recovery);
}

}  // namespace

KeltoDriverInstall::KeltoDriverInstall(const QString& root, Running running, Seams seams)
    : m_root(QDir::cleanPath(root)), m_running(std::move(running)), m_seams(std::move(seams)) {
    // An empty function would throw when called, so the process scan takes its place here.
    if (!m_running) m_running = [](const QString& application) { return isRunning(application); };
    const KeltoDriverSettings settings = KeltoDriverSettings::fromEnvironment();
    m_download = m_seams.download ? *m_seams.download : KeltoDriverDownload::systemConfiguration();
    m_publisherKey = m_seams.publisherKey ? *m_seams.publisherKey : settings.publisherKey;
}

// Releases the lock but leaves the staging folder on disk, since only finish() removes it. An
// upgrade abandoned before its swap was recorded is then found by a later inspect() as
// "incomplete".
KeltoDriverInstall::~KeltoDriverInstall() {
    m_transfer.reset();
    if (m_backupLock) releaseLock(*m_backupLock);
}

QString KeltoDriverInstall::defaultRoot() { return KeltoDriverSettings::fromEnvironment().root; }

// Without a root setting the answer is empty rather than "/" and the name; isRunning() answers
// false for an empty path.
QString KeltoDriverInstall::defaultApplication() {
    const QString root = defaultRoot();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + QLatin1String(kApplicationName);
}

QString KeltoDriverInstall::path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
QString KeltoDriverInstall::installedPath() const { return path(QLatin1String(kApplicationName)); }
QString KeltoDriverInstall::backupFolder() const { return path(QLatin1String(kBackupName)); }
QString KeltoDriverInstall::backupApplication() const {
    return backupFolder() + QLatin1Char('/') + QLatin1String(kArchiveRoot) + QLatin1Char('/') +
           QLatin1String(kApplicationName);
}

// The per-user root is made on first use, private, so a fresh account reads "missing".
void KeltoDriverInstall::prepareRoot() const {
    // A relative root would depend on the working directory, so it is refused before any folder is
    // made.
    if (m_root.isEmpty() || !m_root.startsWith(QLatin1Char('/'))) fail(Kind::Access);
    if (exists(m_root)) return;
    try {
        toolpaths::makeFolders(m_root);
    } catch (const FileSystemError&) {
        fail(Kind::Access);
    }
}

// The root must be a real folder reached through no link, so that the paths built from it and the
// paths realpath returns can be compared as text.
void KeltoDriverInstall::checkRoot() const {
    prepareRoot();
    struct stat st {};
    if (::lstat(native(m_root).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(Kind::Access);
    if (!resolvesToItself(m_root)) fail(Kind::Access);
}

// Both places are checked because a swap moves both bundles, and a process may have been started
// from either.
void KeltoDriverInstall::requireStopped() const {
    if (m_running(installedPath()) || m_running(backupApplication())) fail(Kind::Running);
}

// Returns a descriptor holding the exclusive lock; the caller must pass it to releaseLock(). With
// `create` the file must not exist yet, without it the file must exist, and either mismatch is
// Recovery. A flock belongs to the opened file, not the process, so a second call conflicts even
// with a lock this same object holds and ends in Busy.
int KeltoDriverInstall::lockBackup(bool create) const {
    const QByteArray lockPath = native(backupFolder() + QStringLiteral("/lease.lock"));
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(lockPath.constData(), flags, 0600);
    if (fd < 0) fail(Kind::Recovery);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fail(Kind::Busy);
    }
    return fd;
}

void KeltoDriverInstall::releaseLock(int fd) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

// Reads the receipt only from a folder that is the user's own, reached without links and closed to
// others. It must be an object of strings with schema "1", a UUID lease and "old"; "new" is
// optional and tells that a swap was about to happen.
Json KeltoDriverInstall::readReceipt() const {
    const QString folder = backupFolder();
    struct stat st {};
    // Mode 0700 passes; 0750 does not, as 0750 & 077 leaves 050.
    if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0 || !resolvesToItself(folder)) {
        fail(Kind::Recovery);
    }
    const QString receiptPath = folder + QStringLiteral("/receipt.json");
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the check for a regular file
    // then refuses.
    const int fd = ::open(native(receiptPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) fail(Kind::Recovery);
        throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), receiptPath, errno);
    }
    struct stat fileStatus {};
    if (::fstat(fd, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) || fileStatus.st_size >= 4096) {
        ::close(fd);
        fail(Kind::Recovery);
    }
    QByteArray bytes(qsizetype(fileStatus.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // read may return less than asked or be interrupted by a signal, so it is repeated. If the
    // file shrank meanwhile, it returns 0 and the unfilled end of the buffer is cut off below.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), receiptPath, err);
        }
        if (n == 0) break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    Json receipt = parseJson(bytes);
    if (!receipt.is_object()) fail(Kind::Recovery);
    for (auto it = receipt.begin(); it != receipt.end(); ++it) {
        if (!it->is_string()) fail(Kind::Recovery);
    }
    if (stringOf(receipt, "schema") != QLatin1String("1") ||
        !tooltext::isUuidText(stringOf(receipt, "lease").toStdString()) || !receipt.contains("old")) {
        fail(Kind::Recovery);
    }
    return receipt;
}

void KeltoDriverInstall::writeReceipt(const Json& receipt) const {
    const QString receiptPath = backupFolder() + QStringLiteral("/receipt.json");
    AtomicWriteOptions options;
    options.temporaryPath = temporarySiblingPath(receiptPath, Clock::current().epochMicros());
    options.mode = 0600;
    writeFileAtomically(receiptPath, tooljson::encode(receipt), options);
    // The file is flushed before its folder: the folder's flush makes the new directory entry
    // last, the file's flush the contents behind it. publish() relies on this before it swaps.
    syncOpened(native(receiptPath), O_RDONLY);
    syncOpened(native(backupFolder()), O_RDONLY | O_DIRECTORY);
}

// Guards each operation that takes a lease. Besides the lease, the folder must still be the very
// one begin() made, by device and inode, so a folder or link put at the same path is neither
// published from nor deleted.
void KeltoDriverInstall::stageByLease(const QString& lease) const {
    if (!m_lease || lease != *m_lease || !m_staging || !m_identity) fail(Kind::Lease);
    struct stat st {};
    if (::lstat(native(*m_staging).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        qint64(st.st_dev) != m_identity->first || quint64(st.st_ino) != m_identity->second) {
        fail(Kind::Lease);
    }
}

// begin() asks this first, so with an incomplete configuration nothing is touched on disk.
bool KeltoDriverInstall::platformSupported() const {
    if (m_seams.platformSupported) return m_seams.platformSupported();
    return !m_download.source.isEmpty() && !m_download.assetHost.isEmpty() && !m_download.digest.isEmpty() &&
           m_publisherKey.size() == 32;
}

// The signature is checked first, so Info.plist is read only from a bundle that passed. Just the
// two known releases are accepted: a signed "0.3.0" would be Invalid, not treated as newer or
// older.
QString KeltoDriverInstall::verifiedVersion(const QString& application, const QByteArray& publisherKey) {
    if (!resolvesToItself(application)) fail(Kind::Invalid);
    if (!bundlesignature::verify(application, publisherKey, QLatin1String(kBundleIdentifier))) fail(Kind::Invalid);
    const Json info = propertylist::readFile(application + QStringLiteral("/Contents/Info.plist"));
    if (!info.is_object()) fail(Kind::Invalid);
    QString version = stringOf(info, "CFBundleShortVersionString");
    if (stringOf(info, "CFBundleIdentifier") != QLatin1String(kBundleIdentifier) ||
        (version != QLatin1String(kUpgradableRelease) && version != QLatin1String(kRelease)) ||
        stringOf(info, "CFBundleExecutable") != QLatin1String(kExecutableName)) {
        fail(Kind::Invalid);
    }
    return version;
}

QString KeltoDriverInstall::verifiedVersion(const QString& application) const {
    return verifiedVersion(application, m_publisherKey);
}

// Stricter than verifiedVersion(), which also accepts "0.2.0".
void KeltoDriverInstall::verify(const QString& application) const {
    if (verifiedVersion(application) != QLatin1String(kRelease)) fail(Kind::Invalid);
}

bool KeltoDriverInstall::isRunning(const QString& application) {
    return isRunning(application, QStringLiteral("/proc"));
}

bool KeltoDriverInstall::isRunning(const QString& application, const QString& procFolder) {
    if (application.isEmpty()) return false;
    const QByteArray target = native(application);
    // The closing slash keeps a neighbour such as "CuaDriver.app2" from matching. A bundle that
    // does not resolve is compared by its cleaned path.
    const QByteArray prefix = realPath(target).value_or(native(QDir::cleanPath(application))) + '/';
    const QByteArray proc = native(procFolder);
    DIR* dir = ::opendir(proc.constData());
    if (!dir) fail(Kind::Access);
    bool running = false;
    int processes = 0;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are wholly a positive number are processes; "self" or "12x" stops strtol
        // early and is skipped.
        if (!end || *end != '\0' || pid <= 0) continue;
        ++processes;
        // Executables of other users' processes cannot be read; they are not ours to count.
        if (executableOf(proc + '/' + entry->d_name + "/exe").startsWith(prefix)) {
            running = true;
            break;
        }
    }
    ::closedir(dir);
    // A folder listing no process at all cannot be a working process list, so it is an error
    // rather than the answer "not running".
    if (!running && processes == 0) fail(Kind::Access);
    return running;
}

Json KeltoDriverInstall::inspect() {
    checkRoot();
    const QString installed = installedPath();
    // An installed bundle that fails verification throws here, so inspect() reports it as a
    // failure and not as a state.
    const QString release = exists(installed) ? verifiedVersion(installed) : QString();
    Json answer{{"state", release.isEmpty()                              ? "missing"
                          : release == QLatin1String(kUpgradableRelease) ? "upgrade_available"
                                                                         : "current"},
                {"installedVersion", qStringToJson(release)},
                {"backupVersion", ""},
                {"running", m_running(installed)},
                {"busy", m_staging.has_value()}};
    if (!exists(backupFolder())) return answer;

    const Json receipt = readReceipt();
    try {
        // Only a probe: the lock is taken and freed at once. Busy means that someone holds it,
        // possibly this object during its own upgrade or restore, and is reported in the answer
        // instead of thrown.
        releaseLock(lockBackup(false));
    } catch (const KeltoDriverInstallFailure& e) {
        if (e.kind() != Kind::Busy) throw;
        answer["busy"] = true;
    }
    const std::optional<QString> current = nodeId(installed);
    const std::optional<QString> backup = nodeId(backupApplication());
    // A folder that is absent matches only an empty recorded identity.
    const auto same = [](const std::optional<QString>& id, const QString& text) {
        return id ? *id == text : text.isEmpty();
    };
    const QString oldId = stringOf(receipt, "old");
    const QString newId = stringOf(receipt, "new");
    const bool hasNew = receipt.contains("new");
    // With old "2049:11" and new "2049:12", two layouts are valid: installed 11 and backup 12,
    // before the swap or after a restore, or installed 12 and backup 11, after the upgrade.
    // Anything else means a bundle was replaced from outside, which ends in Recovery.
    if (hasNew && ((same(current, oldId) && same(backup, newId)) || (same(current, newId) && same(backup, oldId)))) {
        const QString backupRelease = verifiedVersion(backupApplication());
        // Matching identities are not enough, as a folder's contents can change while its inode
        // stays. The two bundles must also be one of each release.
        const bool pair = (release == QLatin1String(kUpgradableRelease) && backupRelease == QLatin1String(kRelease)) ||
                          (release == QLatin1String(kRelease) && backupRelease == QLatin1String(kUpgradableRelease));
        if (!pair) fail(Kind::Recovery);
        answer["backupVersion"] = qStringToJson(backupRelease);
        answer["state"] = "backup_available";
    } else if (!hasNew && same(current, oldId) && release == QLatin1String(kUpgradableRelease)) {
        // Without "new" in the receipt the swap was never reached and the installed application is
        // still the old one, so discardIncomplete() may delete the folder.
        answer["state"] = "incomplete";
    } else {
        fail(Kind::Recovery);
    }
    answer["running"] = m_running(installed) || m_running(backupApplication());
    return answer;
}

Json KeltoDriverInstall::begin(bool upgrade) {
    if (!platformSupported()) fail(Kind::Platform);
    // Completes an earlier finish() that had to stop because its transfer was still running.
    // Without this the old staging would keep each later begin() at Busy.
    if (m_releaseRequested && (!m_transfer || m_transfer->terminal()) && m_lease) finish(*m_lease);
    if (m_staging) fail(Kind::Busy);
    checkRoot();
    std::optional<QString> oldIdentity;
    if (upgrade) {
        if (verifiedVersion(installedPath()) != QLatin1String(kUpgradableRelease)) fail(Kind::Unavailable);
        // The upgrade stages in the backup folder itself, so an existing backup must be dealt with
        // first.
        if (exists(backupFolder())) fail(Kind::Backup);
        requireStopped();
        // publish() compares this identity again, to notice an application replaced while the
        // download ran.
        oldIdentity = nodeId(installedPath());
        if (!oldIdentity) fail(Kind::Changed);
    } else if (exists(installedPath())) {
        fail(Kind::Present);
    }
    if (::access(native(m_root).constData(), W_OK) != 0) fail(Kind::Access);
    const auto free = m_seams.freeBytes ? m_seams.freeBytes(m_root) : statvfsFreeBytes(m_root);
    if (!free || *free < kRequiredFreeBytes) fail(Kind::Space);

    const QString lease = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Both kinds of staging lie directly under the root, so that publish() can move the bundle by
    // a rename, which cannot cross file systems.
    const QString staging = upgrade ? backupFolder() : path(QLatin1String(kInstallPrefix) + lease);
    struct stat st {};
    if (::mkdir(native(staging).constData(), 0700) != 0 || ::lstat(native(staging).constData(), &st) != 0) {
        fail(Kind::Access);
    }
    // These are set before the lock and the receipt are tried, since finish() in the handler below
    // needs them to pass stageByLease() and remove the folder.
    m_staging = staging;
    m_lease = lease;
    m_identity = std::make_pair(qint64(st.st_dev), quint64(st.st_ino));
    m_upgrading = upgrade;
    m_oldIdentity = oldIdentity;
    if (upgrade) {
        try {
            m_backupLock = lockBackup(true);
            // The receipt has no "new" yet, so a crash from here until publish() rewrites it reads
            // as "incomplete".
            writeReceipt(Json{{"schema", "1"}, {"lease", qStringToJson(lease)}, {"old", qStringToJson(*oldIdentity)}});
        } catch (...) {
            try {
                finish(lease);
            } catch (const std::exception&) {
                // The failure of the lock or the receipt is the one to report.
            }
            throw;
        }
    }
    return Json{{"lease", qStringToJson(lease)}, {"staging", qStringToJson(staging)}};
}

Json KeltoDriverInstall::download(const QString& lease) {
    stageByLease(lease);
    // Only clear() drops the transfer, so even a failed or cancelled one needs finish() and a new
    // begin() before another download.
    if (m_transfer) fail(Kind::Busy);
    auto transfer =
        std::make_unique<KeltoDriverDownload>(*m_staging + QLatin1Char('/') + QLatin1String(kArchiveName), m_download);
    // Started before it is stored: if start() throws, m_transfer stays empty and the lease can
    // still be used.
    transfer->start();
    m_transfer = std::move(transfer);
    return m_transfer->snapshot();
}

Json KeltoDriverInstall::downloadStatus(const QString& lease, bool cancel) {
    stageByLease(lease);
    if (!m_transfer) fail(Kind::Lease);
    if (cancel) m_transfer->cancel();
    return m_transfer->snapshot();
}

// Nothing in this class unpacks the archive; the caller must have put the bundle under the
// archive's root folder in the staging before this call. finish() is still needed afterwards, to
// clean up and free the lease.
QString KeltoDriverInstall::publish(const QString& lease) {
    stageByLease(lease);
    if (m_transfer && m_transfer->snapshot().value("phase", std::string()) != "complete") fail(Kind::Busy);
    const QString staged = *m_staging + QLatin1Char('/') + QLatin1String(kArchiveRoot) + QLatin1Char('/') +
                           QLatin1String(kApplicationName);
    struct stat st {};
    if (::lstat(native(staged).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !resolvesToItself(staged)) {
        fail(Kind::Invalid);
    }
    if (verifiedVersion(staged) != QLatin1String(kRelease)) fail(Kind::Invalid);
    QString installed = installedPath();
    if (!m_upgrading) {
        // RENAME_NOREPLACE refuses if something appeared at the target since begin(), where a
        // plain rename could replace an empty folder.
        if (::renameat2(AT_FDCWD, native(staged).constData(), AT_FDCWD, native(installed).constData(),
                        RENAME_NOREPLACE) != 0) {
            const int err = errno;
            if (err == EEXIST || err == ENOTEMPTY) fail(Kind::Present);
            if (err == EACCES || err == EPERM) fail(Kind::Access);
            fail(Kind::Publish);
        }
        return installed;
    }
    if (nodeId(installed) != m_oldIdentity || verifiedVersion(installed) != QLatin1String(kUpgradableRelease)) {
        fail(Kind::Changed);
    }
    const std::optional<QString> newIdentity = nodeId(staged);
    if (!newIdentity) fail(Kind::Changed);
    requireStopped();
    // Recorded before the swap, so that a crash on either side of it leaves a receipt naming both
    // bundles, which inspect() can match in either order.
    writeReceipt(Json{{"schema", "1"},
                      {"lease", qStringToJson(*m_lease)},
                      {"old", qStringToJson(*m_oldIdentity)},
                      {"new", qStringToJson(*newIdentity)}});
    // Verifying and flushing take time, so the identity is compared once more right before the
    // swap.
    if (nodeId(installed) != m_oldIdentity) fail(Kind::Changed);
    // The exchange is one step: at no moment is the installed path empty, and the old bundle lands
    // where the new one was staged.
    if (::renameat2(AT_FDCWD, native(staged).constData(), AT_FDCWD, native(installed).constData(), RENAME_EXCHANGE) !=
        0) {
        fail(Kind::Publish);
    }
    // Set before the check below, so that finish() keeps the folder with the old application even
    // when that check fails.
    m_swapped = true;
    if (nodeId(installed) != newIdentity || nodeId(staged) != m_oldIdentity) fail(Kind::Recovery);
    return installed;
}

// Ends a lease, whether or not anything was published. While the transfer still runs it is only
// cancelled and Busy is thrown; the caller repeats the call, or the next begin() does it. If the
// removal throws, the lease and the request stay set, so it can be tried again.
void KeltoDriverInstall::finish(const QString& lease) {
    stageByLease(lease);
    m_releaseRequested = true;
    if (m_transfer && !m_transfer->terminal()) {
        m_transfer->cancel();
        fail(Kind::Busy);
    }
    // After the swap the staging folder is the backup folder, holding the old
    // application. Only the swap counts: an installed application replaced by
    // someone else meanwhile leaves nothing of ours to keep, and a kept
    // folder would read "recovery required" for good.
    if (!(m_upgrading && m_swapped)) removeTree(*m_staging);
    clear();
}

// Forgets the session without touching the staging folder. finish() calls it after the removal, so
// the backup lock is held while the files are deleted.
void KeltoDriverInstall::clear() {
    m_transfer.reset();
    if (m_backupLock) releaseLock(*m_backupLock);
    m_backupLock.reset();
    m_staging.reset();
    m_lease.reset();
    m_identity.reset();
    m_releaseRequested = false;
    m_upgrading = false;
    m_swapped = false;
    m_oldIdentity.reset();
}

// Exchanges the installed and backup bundles and keeps the folder and receipt, so the same call
// can swap them back. With 0.26.1 installed the caller passes "0.2.0"; repeating that afterwards
// fails with Changed, because the backup is now "0.26.1".
QString KeltoDriverInstall::restoreBackup(const QString& expectedVersion) {
    if (m_staging) fail(Kind::Busy);
    checkRoot();
    // The result is not needed; the call checks the folder's owner, mode and path before a lock
    // file in it is opened.
    readReceipt();
    const int lock = lockBackup(false);
    try {
        // inspect() finds the lock taken above and sets "busy", which is ignored here.
        const Json state = inspect();
        if (state.value("state", std::string()) != "backup_available" ||
            state.value("backupVersion", std::string()) != expectedVersion.toStdString()) {
            fail(Kind::Changed);
        }
        requireStopped();
        if (::renameat2(AT_FDCWD, native(backupApplication()).constData(), AT_FDCWD,
                        native(installedPath()).constData(), RENAME_EXCHANGE) != 0) {
            fail(Kind::Publish);
        }
        QString version = verifiedVersion(installedPath());
        releaseLock(lock);
        return version;
    } catch (...) {
        releaseLock(lock);
        throw;
    }
}

// Deletes the leftovers of an upgrade whose swap was never recorded. Any other state is refused,
// as the folder may then hold the only copy of a release.
void KeltoDriverInstall::discardIncomplete() {
    if (m_staging) fail(Kind::Busy);
    checkRoot();
    readReceipt();
    const int lock = lockBackup(false);
    try {
        if (inspect().value("state", std::string()) != "incomplete") fail(Kind::Recovery);
        requireStopped();
        // This deletes the lock file too; the open descriptor keeps its lock until it is released.
        removeTree(backupFolder());
        releaseLock(lock);
    } catch (...) {
        releaseLock(lock);
        throw;
    }
}

}  // namespace kelto
