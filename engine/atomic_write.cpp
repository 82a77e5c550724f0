/*
 * Replaces a file in one step, or reads one whole. A write creates a temporary file, fills it,
 * runs the descriptor hook, syncs, closes, runs the second hook, renames, then syncs the folder.
 * The target is untouched until the rename, so an earlier failure has only the temporary to
 * remove.
 */
#include "engine/atomic_write.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "engine/failure.h"

namespace kelto {

namespace {

// Closes whatever is still open when the scope ends. Code that closes by hand sets fd to -1,
// because the number may already belong to another thread's file.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Makes the rename itself durable, since a new directory entry reaches the disk with its folder.
// Best effort: the file is already in place, so errors are ignored.
void syncParentFolder(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, const AtomicWriteOptions& options) {
    const QByteArray temp = QFile::encodeName(options.temporaryPath);
    const QByteArray target = QFile::encodeName(path);
    Fd file;
    // O_EXCL refuses an existing name, so a failure here throws without unlinking a file that is
    // not ours.
    file.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (file.fd < 0) {
        throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), options.temporaryPath, errno);
    }
    // Takes the error number as an argument because close and unlink may overwrite errno.
    auto failWith = [&](const QString& what, int err) {
        ::close(file.fd);
        file.fd = -1;
        ::unlink(temp.constData());
        throw FileSystemError::fromErrno(what, options.temporaryPath, err);
    };
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.fd, data, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith(QStringLiteral("Write failed"), errno);
        }
        // A write may be partial: if 4 of 10 bytes are taken, the next pass offers the remaining
        // 6.
        data += n;
        left -= n;
    }
    if (options.withDescriptor) {
        try {
            options.withDescriptor(file.fd);
        } catch (...) {
            ::close(file.fd);
            file.fd = -1;
            ::unlink(temp.constData());
            throw;
        }
    }
    if (::fsync(file.fd) != 0) failWith(QStringLiteral("Flush failed"), errno);
    ::close(file.fd);
    file.fd = -1;
    if (options.beforeRename) {
        try {
            options.beforeRename();
        } catch (...) {
            ::unlink(temp.constData());
            throw;
        }
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file"), path, err);
    }
    syncParentFolder(path);
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll returns no error of its own, so this check tells a failed read from an empty file.
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(QStringLiteral("Cannot read file"), path, file.errorString());
    }
    return bytes;
}

QString temporarySiblingPath(const QString& path, qint64 epochMicros) {
    return path + QLatin1Char('.') + QString::number(epochMicros) + QLatin1Char('.') +
           QString::number(qint64(::getpid())) + QStringLiteral(".tmp");
}

QString uniqueTemporarySiblingPath(const QString& path) {
    // Atomic, so threads never share a number; the first name ends in ".1.<pid>.tmp".
    static std::atomic<qint64> sequence{0};
    return temporarySiblingPath(path, ++sequence);
}

}  // namespace kelto
