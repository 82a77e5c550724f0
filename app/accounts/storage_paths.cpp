/*
 * Works out where state lives on disk and prepares folders and files there for private use. The
 * path functions build on homeFolder(), which falls back from HOME to the password database, or on
 * XDG_DATA_HOME for application data. Where a folder has an earlier name, currentOrEarlier()
 * probes the disk on each call, so an answer can change once the newer folder appears. The path
 * functions only compute strings; createPrivateFolders() and restrictFileToCurrentUser() are the
 * two that change the disk.
 */
#include "app/accounts/storage_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/failure.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Looks up the real user id's entry with the reentrant call. A failed lookup, a missing entry or a
// home that isn't absolute all give none.
std::optional<QString> passwordDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, so 16 KiB stands in.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    // pw_dir points into the local buffer, so it has to become a QString before returning.
    return QFile::decodeName(found->pw_dir);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString requireHome() {
    if (auto home = homeFolder()) return *home;
    throw FileSystemError(QStringLiteral("HOME is not set"), QString());
}

}  // namespace

std::optional<QString> homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!text::isBlank(home)) return home;
    return passwordDatabaseHome();
}

std::optional<QString> appDataPathOrNull() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative XDG folders are ignored, as the XDG rules say.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg + QLatin1Char('/') + QLatin1String(kAppDataFolderName);
    const auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home + QStringLiteral("/.local/share/") + QLatin1String(kAppDataFolderName);
}

QString appDataPath() {
    if (auto path = appDataPathOrNull()) return *path;
    throw FileSystemError(QStringLiteral("HOME is not set"), QString());
}

QString appDataEntry(const QString& name) { return appDataPath() + QLatin1Char('/') + name; }

QString homeStorePath(const QString& name) {
    const QString home = requireHome();
    return currentOrEarlier(home + QStringLiteral("/.kelto/app/") + name,
                            home + QStringLiteral("/.wendrix_flutter/") + name);
}

QString defaultWorkspacePath(const std::optional<QString>& sessionFile) {
    if (sessionFile) return QFileInfo(*sessionFile).path() + QStringLiteral("/workspace");
    return homeStorePath(QStringLiteral("workspace"));
}

QString sessionFileSpacePath(const QString& sessionFile) {
    return QFileInfo(sessionFile).path() + QStringLiteral("/file-space");
}

QString homeExtensionsPath(const std::optional<QString>& owner) {
    QString root = requireHome() + QStringLiteral("/.kelto/extensions");
    if (!owner) return root;
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    // The owner becomes a path component. Demanding exactly 64 hex digits keeps out slashes and
    // "..", so the result stays below accounts/.
    if (!hex.match(*owner).hasMatch()) throw FormatError(QStringLiteral("invalid_extension_owner"));
    return root + QStringLiteral("/accounts/") + *owner;
}

QString projectViewFolder(const QString& root) {
    return currentOrEarlier(root + QStringLiteral("/.kelto/project"), root + QStringLiteral("/.wendrix"));
}

QString projectViewFolderRelative(const QString& root) {
    const QString folder = projectViewFolder(root);
    const QString prefix = root + QLatin1Char('/');
    // With root "/w" and only "/w/.wendrix" on disk this gives ".wendrix".
    return folder.startsWith(prefix) ? folder.mid(prefix.size()) : folder;
}

bool isDefaultWorkspacePath(const QString& path) {
    auto normalise = [](QString p) {
        // Both separators and trailing slashes are evened out first, so "/h/workspace/" compares
        // equal to "/h/workspace".
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (p.endsWith(QLatin1Char('/'))) p.chop(1);
        return p;
    };
    const QString normalised = normalise(path);
    try {
        if (normalised == QString(defaultWorkspacePath()).replace(QLatin1Char('\\'), QLatin1Char('/'))) return true;
    } catch (const FileSystemError&) {
        // No home folder: only the pattern can match.
    }
    static const QRegularExpression pattern(
        QStringLiteral("/WendrixFlutter/(profiles/v2/[a-f0-9]{64}|accounts/[^/]+)/workspace\\z"));
    // The pattern is open at the front and tied to the end:
    // "/x/WendrixFlutter/accounts/bob/workspace" matches under any data home, but a folder inside
    // that workspace doesn't.
    return pattern.match(normalised).hasMatch();
}

QString currentOrEarlier(const QString& current, const QString& earlier) {
    if (exists(current)) return current;
    if (exists(earlier)) return earlier;
    return current;
}

void restrictFileToCurrentUser(const QString& path) {
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Unable to restrict persisted state file permissions"), path,
                                         errno);
    }
}

void createPrivateFolders(const QString& folder) {
    QStringList missing;
    QString current = QDir::cleanPath(folder);
    // Walks up from the deepest folder and prepends, so parents come first. With only "/a"
    // present, "/a/b/c" yields "/a/b", then "/a/b/c".
    while (!current.isEmpty() && !QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent; without this stop the walk would not end there.
        if (parent == current) break;
        current = parent;
    }
    // EEXIST is accepted because another process may create the same folder between the walk above
    // and this mkdir.
    for (const QString& path : missing) {
        // 0700 from creation; chmod afterwards would leave a window.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path, errno);
        }
    }
}

}  // namespace kelto
