/*
 * Finds a process's window by running xwininfo and xprop and matching their text: the title gives
 * candidate ids, each candidate's owner is compared with the pid, and then its map state is read.
 */
#include "host/tests/x11_windows.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace kelto::test {

bool showsWindowOf(qint64 pid, const QString& title) {
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(args.front(), args.mid(1));
        // A tool that cannot start yields empty text, which matches nothing, so the answer is then
        // false.
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QRegularExpression titled(
        QStringLiteral("^ *(0x[0-9a-f]+) \"") + QRegularExpression::escape(title) + QStringLiteral("\":"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression pidLine(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    auto windows = titled.globalMatch(run({"xwininfo", "-root", "-tree"}));
    while (windows.hasNext()) {
        const QString id = windows.next().captured(1);
        const auto owner = pidLine.match(run({"xprop", "-id", id, "_NET_WM_PID"}));
        // A window without the property is skipped too.
        if (!owner.hasMatch() || owner.captured(1).toLongLong() != pid) continue;
        if (run({"xwininfo", "-id", id}).contains("Map State: IsViewable")) return true;
    }
    return false;
}

}  // namespace kelto::test
