/*
 * Holds an exclusive lock on a file for as long as the lease object lives. acquire creates the
 * folder, checks the folder and the lock file, then tries the lock without waiting; the resulting
 * object owns the descriptor. Moving transfers that ownership, and closing the descriptor releases
 * the lock.
 */
#include "tools/kelto_instance_lease.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto {

KeltoInstanceLeaseError::KeltoInstanceLeaseError(Kind kind)
    : Failure(kind == Kind::Busy ? QStringLiteral("busy") : QStringLiteral("unavailable"),
              kind == Kind::Busy ? QStringLiteral("another process holds the instance lock")
                                 : QStringLiteral("the instance lock folder or file cannot be used")),
      m_kind(kind) {}

namespace {

// Creates every missing folder with 0700; existing ones keep their mode.
void makeFolders(const QString& directory) {
    const QString clean = QDir::cleanPath(QDir(directory).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // For /a/b/c this tries /a, /a/b and /a/b/c in turn. EEXIST does not tell a folder from a
        // file; the check in acquire settles that for the last part.
        if (::mkdir(native.constData(), 0700) == 0) continue;
        const int err = errno;
        if (err == EEXIST) continue;
        throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path, err);
    }
}

}  // namespace

KeltoInstanceLease KeltoInstanceLease::acquire(const QString& directory) {
    using Kind = KeltoInstanceLeaseError::Kind;
    makeFolders(directory);

    const QByteArray folder = QFile::encodeName(QDir::cleanPath(QDir(directory).absolutePath()));
    struct stat st {};
    // lstat does not follow a link, so a symbolic link as the final folder is refused. Mode 0755
    // passes; 0775 & 022 leaves 020 and is refused.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0) {
        throw KeltoInstanceLeaseError(Kind::Unavailable);
    }

    const QByteArray file = folder + "/" + kFileName;
    // There is no O_EXCL: a lock file from an earlier run is reused, since the lock and not the
    // file's existence marks use. O_CLOEXEC keeps an executed program from inheriting the
    // descriptor and with it the lock.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw KeltoInstanceLeaseError(Kind::Unavailable);
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) || fst.st_uid != ::geteuid() || fst.st_nlink != 1 ||
        (fst.st_mode & 077) != 0) {
        ::close(fd);
        throw KeltoInstanceLeaseError(Kind::Unavailable);
    }
    int rc;
    do {
        // The lock belongs to this open of the file, so a second acquire in the same process is
        // refused as busy too.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(fd);
        throw KeltoInstanceLeaseError(err == EWOULDBLOCK ? Kind::Busy : Kind::Unavailable);
    }
    return KeltoInstanceLease(fd);
}

KeltoInstanceLease::KeltoInstanceLease(KeltoInstanceLease&& other) noexcept : m_descriptor(other.m_descriptor) {
    // The value -1 marks an empty lease, so the moved-from object closes nothing.
    other.m_descriptor = -1;
}

KeltoInstanceLease& KeltoInstanceLease::operator=(KeltoInstanceLease&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far before taking over the other one.
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = other.m_descriptor;
        other.m_descriptor = -1;
    }
    return *this;
}

KeltoInstanceLease::~KeltoInstanceLease() {
    // The lock file itself stays on disk for the next acquire.
    if (m_descriptor >= 0) ::close(m_descriptor);
}

}  // namespace kelto
