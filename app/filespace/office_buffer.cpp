/*
 * Returns a file's bytes with the digest of exactly those bytes, read on the calling thread when
 * the file is small and on a worker otherwise.
 */
#include "app/filespace/office_buffer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "engine/failure.h"
#include "engine/worker.h"
#include "engine/atomic_write.h"

namespace kelto {

QString spaceDigest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

SpaceBinarySnapshot readOfficeBufferNow(const QString& path) {
    QByteArray bytes = readWholeFile(path);
    // Hashed first, because the move in the next statement empties `bytes`.
    QString digest = spaceDigest(bytes);
    return SpaceBinarySnapshot{std::move(bytes), std::move(digest)};
}

QCoro::Task<SpaceBinarySnapshot> readOfficeBuffer(QString path) {
    // A file of 1,048,575 bytes is read here; one more byte sends it to the worker.
    if (QFileInfo(path).size() < kOfficeBufferWorkerBytes) co_return readOfficeBufferNow(path);
    auto work = runOnWorker([path] { return readOfficeBufferNow(path); });
    SpaceBinarySnapshot snapshot = co_await work;
    co_return snapshot;
}

}  // namespace kelto
