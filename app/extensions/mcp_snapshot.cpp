/*
 * Puts an encoded configuration into a file in a fresh folder and later deletes that folder, with
 * the file work passed to runOnWorker. create encodes first, then write makes, protects, fills and
 * closes the file, undoing the folder if a later step throws. The resulting object holds two paths
 * and no destructor deletes the folder, so its holder has to await close.
 */
#include "app/extensions/mcp_snapshot.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_failure.h"
#include "engine/failure.h"
#include "engine/worker.h"

namespace kelto {

namespace {

bool changeMode(const QString& path, int mode) {
    const QByteArray native = QFile::encodeName(path);
    return ::chmod(native.constData(), mode_t(mode)) == 0;
}

// A write may take only part of the bytes: of 10, a first call taking 6 leaves 4 to send from
// offset 6. An interrupted call is repeated from the same offset. The descriptor stays open on
// failure, for the caller to close.
void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot write file"), path, errno);
        done += n;
    }
    if (::fsync(fd) != 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot flush file"), path, errno);
}

}  // namespace

// Takes the folder by value, so the snapshot may go before the task ends.
QCoro::Task<void> McpSnapshot::removeOnWorker(QString directory) {
    auto task = runOnWorker([directory] { removeFolder(directory); });
    co_await task;
}

QCoro::Task<McpSnapshot> McpSnapshot::create(const McpConfiguration& configuration) {
    return create(configuration, Environment{});
}

QCoro::Task<McpSnapshot> McpSnapshot::create(McpConfiguration configuration, Environment environment) {
    const QByteArray bytes = configuration.encoded();
    auto task = runOnWorker([bytes, environment = std::move(environment)] { return write(bytes, environment); });
    co_return co_await task;
}

McpSnapshot McpSnapshot::write(const QByteArray& bytes, const Environment& environment) {
    const QString root = environment.temporaryRoot.isEmpty() ? QDir::tempPath() : environment.temporaryRoot;
    // mkdtemp replaces the X's in this buffer, so the real folder name is read back from it
    // afterwards.
    QByteArray pattern =
        QFile::encodeName(root + QLatin1Char('/') + QLatin1String(kFolderPrefix) + QStringLiteral("XXXXXX"));
    // mkdtemp makes the folder 0700 whatever the umask.
    if (!::mkdtemp(pattern.data())) {
        throw FileSystemError::fromErrno(QStringLiteral("Creation of temporary directory failed"),
                                         QFile::decodeName(pattern), errno);
    }
    const QString directory = QFile::decodeName(pattern);
    const QString path = directory + QStringLiteral("/mcp.json");
    const auto protect = environment.protect ? environment.protect : changeMode;
    try {
        // Done before the file is created, so no configuration is written into a folder whose
        // protection failed.
        if (!protect(directory, 0700)) throw McpFailure(QString::fromUtf8(mcpmessage::kSnapshotUnprotected));
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL refuses an existing entry, O_NOFOLLOW a symbolic link, and O_CLOEXEC closes the
        // descriptor when another program is executed.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), path, errno);
        // Covers the writing only: the close below stays outside, so a failing close is not
        // followed by a second one on the same descriptor.
        try {
            writeAll(fd, bytes, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot close file"), path, errno);
        // The umask may have cleared bits of the mode given to open; this sets the exact mode.
        if (!protect(path, 0600)) throw McpFailure(QString::fromUtf8(mcpmessage::kSnapshotUnprotected));
    } catch (...) {
        // Nothing of a failed snapshot stays behind; the failure goes on
        // (a failing clean-up must not replace it).
        QDir(directory).removeRecursively();
        throw;
    }
    return McpSnapshot(directory, path);
}

void McpSnapshot::removeFolder(const QString& directory) {
    QDir dir(directory);
    // A missing folder counts as removed, so closing twice does no harm.
    if (!dir.exists()) return;
    // A failed removal is an error only if the folder is still there, as something else may have
    // deleted it meanwhile.
    if (!dir.removeRecursively() && QFileInfo::exists(directory)) {
        throw FileSystemError(QStringLiteral("Deletion failed"), directory);
    }
}

QCoro::Task<void> McpSnapshot::close() const { return removeOnWorker(m_directory); }

}  // namespace kelto
