#pragma once

#include <QString>

#include <optional>

namespace kelto {

// "linux:<pid>:<start time>", the start time being field 22 of
// /proc/<pid>/stat (clock ticks after boot): a pid reused by a later process
// gives another identity. None when the file does not read or the process
// is a zombie.
std::optional<QString> processIdentityOf(qint32 pid, const QString& procFolder = QStringLiteral("/proc"));

}  // namespace kelto
