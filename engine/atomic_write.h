#pragma once

// State files are replaced whole: the bytes go to a temporary file that the
// file's own rule names, created with O_CREAT|O_EXCL and the mode the rule
// asks for, flushed to disk, then renamed over the target. They are read
// whole too.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kelto {

struct AtomicWriteOptions {
    // The temporary file's full path; it must not exist yet.
    QString temporaryPath;
    // Mode given to open(2): 0600 for private files; 0666 keeps the umask's default.
    int mode = 0600;
    // Runs after the data is on disk and just before the rename; throwing
    // aborts the write, removes the temporary file and leaves the target as it was.
    std::function<void()> beforeRename;
    // Runs with the temporary's descriptor once the bytes are written, before
    // they are flushed (to fchmod it, say); throwing aborts like beforeRename.
    std::function<void(int fd)> withDescriptor = nullptr;
};

// Throws FileSystemError; the temporary file never survives a failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes, const AtomicWriteOptions& options);

// The whole file; throws FileSystemError ("Cannot open file" or "Cannot read
// file" with the OS message).
QByteArray readWholeFile(const QString& path);

// "<path>.<micros>.<pid>.tmp", the temporary name most state files use.
QString temporarySiblingPath(const QString& path, qint64 epochMicros);
// The same form with a number unique within the process in place of the
// time: for files written on worker threads, whatever clock a test runs.
QString uniqueTemporarySiblingPath(const QString& path);

}  // namespace kelto
