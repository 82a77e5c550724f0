#pragma once

// Small results of the file-space store.

#include <QByteArray>
#include <QString>

namespace kelto {

struct SpaceTextSnapshot {
    QString text;
    // Lower-case hex SHA-256 of the bytes read.
    QString digest;
};

struct SpaceBinarySnapshot {
    QByteArray bytes;
    QString digest;
};

struct SpaceOfficeRecovery {
    // Absolute path of the draft file.
    QString path;
    QString baseDigest;

    friend bool operator==(const SpaceOfficeRecovery&, const SpaceOfficeRecovery&) = default;
};

enum class SpaceAvailability { available, missing, offline, replaced, denied };

}  // namespace kelto
