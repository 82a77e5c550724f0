/*
 * Resolves the user's data folder from the environment or the password database, and creates
 * folders on disk. applicationSupportFolder asks homeFolder only when XDG_DATA_HOME gives no
 * absolute path; makeFolders works on whatever path its caller passes.
 */
#include "tools/kelto_tool_paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/failure.h"
#include "engine/text.h"

namespace kelto::toolpaths {

QString bundleIdentifier() { return QStringLiteral(KELTO_BUNDLE_IDENTIFIER); }

std::optional<QString> homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!text::isBlank(home)) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit.
    if (size <= 0) size = 16384;
    // The strings that entry points to live in this buffer, so it must outlast the last use of
    // found.
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return QFile::decodeName(found->pw_dir);
}

std::optional<QString> applicationSupportFolder() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative XDG folders are ignored, as the XDG rules say.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    const auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home + QStringLiteral("/.local/share");
}

void makeFolders(const QString& directory) {
    const QString clean = QDir::cleanPath(QDir(directory).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // Tried without looking first, so a folder that another process makes meanwhile is no
        // error. For /a/b the loop tries /a, then /a/b.
        if (::mkdir(native.constData(), 0700) == 0) continue;
        // Saved at once, since later calls may change errno.
        const int err = errno;
        if (err == EEXIST) continue;
        throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path, err);
    }
}

}  // namespace kelto::toolpaths
