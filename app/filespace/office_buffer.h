#pragma once

#include <QCoroTask>
#include <QString>

#include "app/filespace/space_results.h"

namespace kelto {

// Reads a whole file with its digest; from 1 MiB on, the reading and hashing
// run on a worker. Throws FileSystemError.
QCoro::Task<SpaceBinarySnapshot> readOfficeBuffer(QString path);

// The same, synchronously, for code already on a worker.
SpaceBinarySnapshot readOfficeBufferNow(const QString& path);

// Lower-case hex SHA-256.
QString spaceDigest(const QByteArray& bytes);

inline constexpr qint64 kOfficeBufferWorkerBytes = 1'048'576;

}  // namespace kelto
