#include "tools/kelto_driver_install.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "tools/kelto_tool_paths.h"

namespace kelto {

namespace {

// The path with every link resolved, or the cleaned path when it does not
// resolve (a bundle that is not there holds no running executable).
QByteArray resolved(const QByteArray& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.constData(), buffer)) return QByteArray(buffer);
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

// A process's executable; one replaced while it runs still counts where it was.
QByteArray executableOf(const QByteArray& link) {
    char buffer[PATH_MAX];
    if (::realpath(link.constData(), buffer)) return QByteArray(buffer);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0) return {};
    QByteArray target(buffer, n);
    if (target.endsWith(" (deleted)")) target.chop(10);
    return resolved(target);
}

}  // namespace

KeltoDriverInstallFailure::KeltoDriverInstallFailure(Kind kind) : Failure(codeOf(kind), codeOf(kind)), m_kind(kind) {}

QString KeltoDriverInstallFailure::codeOf(Kind kind) {
    switch (kind) {
        case Kind::Busy: return QStringLiteral("driver_install_busy");
        case Kind::Present: return QStringLiteral("driver_install_already_present");
        case Kind::Access: return QStringLiteral("driver_install_access_required");
        case Kind::Space: return QStringLiteral("driver_install_insufficient_space");
        case Kind::Lease: return QStringLiteral("driver_install_lease_invalid");
        case Kind::Invalid: return QStringLiteral("driver_install_component_invalid");
        case Kind::Publish: return QStringLiteral("driver_install_publish_failed");
        case Kind::Platform: return QStringLiteral("driver_install_platform_unsupported");
        case Kind::Running: return QStringLiteral("driver_upgrade_running");
        case Kind::Changed: return QStringLiteral("driver_upgrade_target_changed");
        case Kind::Backup: return QStringLiteral("driver_upgrade_backup_exists");
        case Kind::Recovery: return QStringLiteral("driver_upgrade_recovery_required");
        case Kind::Unavailable: return QStringLiteral("driver_upgrade_unavailable");
    }
    return {};
}

QString KeltoDriverInstall::defaultRoot() {
    const auto home = toolpaths::homeFolder();
    return home ? *home + QStringLiteral("/Applications") : QString();
}

QString KeltoDriverInstall::defaultApplication() {
    const QString root = defaultRoot();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + QLatin1String(kApplicationName);
}

bool KeltoDriverInstall::isRunning(const QString& application) {
    return isRunning(application, QStringLiteral("/proc"));
}

bool KeltoDriverInstall::isRunning(const QString& application, const QString& procFolder) {
    if (application.isEmpty()) return false;
    const QByteArray prefix = resolved(QFile::encodeName(application)) + '/';
    const QByteArray proc = QFile::encodeName(procFolder);
    DIR* dir = ::opendir(proc.constData());
    if (!dir) throw KeltoDriverInstallFailure(KeltoDriverInstallFailure::Kind::Access);
    bool running = false;
    int processes = 0;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0) continue;
        ++processes;
        // Executables of other users' processes cannot be read; they are not ours to count.
        const QByteArray exe = executableOf(proc + '/' + entry->d_name + "/exe");
        if (exe.startsWith(prefix)) {
            running = true;
            break;
        }
    }
    ::closedir(dir);
    if (!running && processes == 0) throw KeltoDriverInstallFailure(KeltoDriverInstallFailure::Kind::Access);
    return running;
}

}  // namespace kelto
