/*
 * Grants one process at a time the foreground lease, using two traces in the same folder: an
 * instance lock that ends with its holder, and a marker file that outlives it. acquire takes the
 * lock, refuses if a marker exists, then writes a new one; complete removes it. A marker found
 * while the lock is free therefore means an earlier lease never finished, which inspect reports as
 * interrupted and recover clears. The marker is read, written and removed only while the lock is
 * held, and problems with the folder, lock or marker surface as KeltoForegroundLeaseError.
 */
#include "tools/kelto_foreground_lease.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/json.h"
#include "tools/kelto_descriptor.h"
#include "tools/kelto_tool_json.h"
#include "tools/kelto_uuid_text.h"
#include "tools/kelto_tool_paths.h"

namespace kelto {

namespace {

using Kind = KeltoForegroundLeaseError::Kind;

// readMarker refuses a larger file before it allocates or reads anything.
constexpr qint64 kMarkerMaxBytes = 1024;

QString codeOf(Kind kind) {
    switch (kind) {
        case Kind::Busy: return QStringLiteral("busy");
        case Kind::Interrupted: return QStringLiteral("interrupted");
        case Kind::Unavailable: return QStringLiteral("unavailable");
        case Kind::ConfirmationRequired: return QStringLiteral("confirmationRequired");
        case Kind::DriverRunning: return QStringLiteral("driverRunning");
    }
    return {};
}

[[noreturn]] void fail(Kind kind) { throw KeltoForegroundLeaseError(kind); }

QByteArray nativeFolder(const QString& directory) {
    // Made absolute and cleaned the same way as in KeltoInstanceLease::acquire, so the lock and
    // the marker land in the same folder.
    return QFile::encodeName(QDir::cleanPath(QDir(directory).absolutePath()));
}

QByteArray markerPath(const QString& directory) {
    return nativeFolder(directory) + '/' + KeltoForegroundLease::kMarkerName;
}

// Taking the lock also creates a missing folder, so even inspect can leave a new folder behind.
KeltoInstanceLease takeLock(const QString& directory) {
    try {
        return KeltoInstanceLease::acquire(directory);
    } catch (const KeltoInstanceLeaseError& e) {
        fail(e.kind() == KeltoInstanceLeaseError::Kind::Busy ? Kind::Busy : Kind::Unavailable);
    } catch (const FileSystemError&) {
        fail(Kind::Unavailable);
    }
}

// The token of a valid marker, none when there is no marker; anything else
// is refused. Called with the lock held.
std::optional<QString> readMarker(const QString& directory) {
    const QByteArray path = markerPath(directory);
    // O_NONBLOCK keeps the open from hanging on a named pipe. With O_NOFOLLOW a symbolic link
    // fails with an error other than ENOENT, so it is refused and not taken for a missing marker.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(Kind::Unavailable);
    }
    KeltoDescriptor file(fd);
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file examined is the file read. Mode 0600
    // passes; 0644 & 077 leaves 044 and is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        (st.st_mode & 077) != 0 || st.st_size < 1 || st.st_size > kMarkerMaxBytes) {
        fail(Kind::Unavailable);
    }
    QByteArray content(st.st_size, Qt::Uninitialized);
    if (::read(fd, content.data(), size_t(content.size())) != st.st_size) fail(Kind::Unavailable);

    Json marker;
    try {
        marker = parseJson(content);
    } catch (const JsonFormatError&) {
        fail(Kind::Unavailable);
    }
    if (!marker.is_object() || marker.size() != 3 || !marker.contains("schema") || !marker.contains("token") ||
        !marker.contains("owner_pid")) {
        fail(Kind::Unavailable);
    }
    const Json& schema = marker.at("schema");
    // Compared as a double, so both 1 and 1.0 are accepted.
    if (!schema.is_number() || schema.get<double>() != 1.0) fail(Kind::Unavailable);
    const Json& pid = marker.at("owner_pid");
    if (!pid.is_number()) fail(Kind::Unavailable);
    // The JSON value may be stored as a float, unsigned or signed number, and each form gets its
    // own range test for 1 to 2147483647. For floats the range test comes before the cast to
    // qint64, which would be undefined for huge values. 12.0 passes, while 1.5 casts to 1 and is
    // refused. The pid is only checked for form; callers get the token alone.
    if (pid.is_number_float()) {
        const double v = pid.get<double>();
        if (!(v >= 1 && v <= 2147483647.0) || v != double(qint64(v))) fail(Kind::Unavailable);
    } else if (pid.is_number_unsigned()) {
        if (pid.get<std::uint64_t>() < 1 || pid.get<std::uint64_t>() > 2147483647u) fail(Kind::Unavailable);
    } else if (pid.get<std::int64_t>() < 1 || pid.get<std::int64_t>() > 2147483647) {
        fail(Kind::Unavailable);
    }
    const Json& token = marker.at("token");
    if (!token.is_string() || !tooltext::isUuidText(token.get<std::string>())) fail(Kind::Unavailable);
    return jsonToQString(token.get<std::string>());
}

void syncFolder(const QString& directory) {
    const int fd = ::open(nativeFolder(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(Kind::Unavailable);
    KeltoDescriptor folder(fd);
    // Syncing the folder makes the creation or removal of the marker's entry durable; syncing the
    // file alone does not cover its name.
    if (::fsync(fd) != 0) fail(Kind::Unavailable);
}

void removeMarker(const QString& directory) {
    if (::unlink(markerPath(directory).constData()) != 0) fail(Kind::Unavailable);
    // If this sync fails, the caller sees a failure although the marker is already unlinked.
    syncFolder(directory);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data: if 60 of 100 bytes go out, the next call starts
        // at offset 60 with 40 left.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

KeltoForegroundLeaseError::KeltoForegroundLeaseError(Kind kind)
    : Failure(codeOf(kind), QStringLiteral("foreground lease: ") + codeOf(kind)), m_kind(kind) {}

QString KeltoForegroundLease::rawValue(State state) {
    switch (state) {
        case State::Idle: return QStringLiteral("idle");
        case State::Busy: return QStringLiteral("busy");
        case State::Interrupted: return QStringLiteral("interrupted");
    }
    return {};
}

QString KeltoForegroundLease::defaultDirectory() {
    const auto support = toolpaths::applicationSupportFolder();
    if (!support) fail(Kind::Unavailable);
    return *support + QLatin1Char('/') + toolpaths::bundleIdentifier() + QStringLiteral("/foreground-control");
}

KeltoForegroundLease::State KeltoForegroundLease::inspect(const QString& directory) {
    // The optional lives outside the try block so that the lock is still held while the marker is
    // read below. It is released on return.
    std::optional<KeltoInstanceLease> lock;
    try {
        lock.emplace(takeLock(directory));
    } catch (const KeltoForegroundLeaseError& e) {
        if (e.kind() == Kind::Busy) return State::Busy;
        throw;
    }
    return readMarker(directory) ? State::Interrupted : State::Idle;
}

KeltoForegroundLease KeltoForegroundLease::acquire(const QString& directory) {
    KeltoInstanceLease lock = takeLock(directory);
    // Checked under the lock, so no other cooperating process can add a marker between this test
    // and the creation below.
    if (readMarker(directory)) fail(Kind::Interrupted);

    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray content =
        tooljson::encode(Json{{"schema", 1}, {"token", qStringToJson(token)}, {"owner_pid", std::int64_t(::getpid())}});

    const QByteArray path = markerPath(directory);
    // O_EXCL makes the open fail if the name already exists. Mode 0600 is what readMarker later
    // demands.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(Kind::Unavailable);
    {
        KeltoDescriptor file(fd);
        if (!writeAll(fd, content) || ::fsync(fd) != 0) {
            // No lease was granted: a marker left behind would read as an
            // invalid one and refuse every later operation.
            ::unlink(path.constData());
            syncFolder(directory);
            fail(Kind::Unavailable);
        }
    }
    try {
        // The lease has not been handed out yet, so a failed sync takes the marker away again;
        // otherwise the folder would read as interrupted.
        syncFolder(directory);
    } catch (const KeltoForegroundLeaseError&) {
        ::unlink(path.constData());
        throw;
    }
    return KeltoForegroundLease(std::move(lock), directory, token);
}

void KeltoForegroundLease::complete() {
    // The marker is read again and must still carry this lease's token, so a lease never removes
    // another one's marker. The completed flag is set last, after the removal. The lock is not
    // released here but when the lease is destroyed.
    if (m_completed) fail(Kind::Unavailable);
    const auto token = readMarker(m_directory);
    if (!token || *token != m_token) fail(Kind::Unavailable);
    removeMarker(m_directory);
    m_completed = true;
}

void KeltoForegroundLease::recover(const QString& directory, bool confirmed,
                                   const std::function<bool()>& hasActiveDriver) {
    // Confirmation is tested before the folder is touched. Without a marker the call succeeds
    // without asking about the driver. The driver check runs with the lock held, and a running
    // driver leaves the marker in place.
    if (!confirmed) fail(Kind::ConfirmationRequired);
    KeltoInstanceLease lock = takeLock(directory);
    if (!readMarker(directory)) return;
    if (hasActiveDriver()) fail(Kind::DriverRunning);
    removeMarker(directory);
}

}  // namespace kelto
