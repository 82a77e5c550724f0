#include "tools/kelto_process_identity.h"

#include <QFile>

namespace kelto {

std::optional<QString> processIdentityOf(qint32 pid, const QString& procFolder) {
    if (pid <= 0) return std::nullopt;
    QFile file(procFolder + QStringLiteral("/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold spaces and parentheses itself.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state); field 22 is fields[19].
    if (fields.size() < 20) return std::nullopt;
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
    bool ok = false;
    const qulonglong start = fields[19].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return QStringLiteral("linux:%1:%2").arg(pid).arg(start);
}

}  // namespace kelto
