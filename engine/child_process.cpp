#include "engine/child_process.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace kelto::childprocess {

void leadOwnGroup(QProcess& process) {
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

int exitCodeOf(const QProcess& process) {
    // Qt reports the signal number as the exit code of a crash.
    if (process.exitStatus() == QProcess::CrashExit) return process.exitCode() > 0 ? -process.exitCode() : -SIGKILL;
    return process.exitCode();
}

void killGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
    process.kill();
}

void stopReading(QProcess& process) {
    QObject::disconnect(&process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
    process.closeReadChannel(QProcess::StandardOutput);
}

void killAndReapLater(std::unique_ptr<QProcess> process, KillScope scope) {
    if (!process) return;
    QProcess* raw = process.release();
    if (raw->state() == QProcess::NotRunning) {
        raw->deleteLater();
        return;
    }
    QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
    if (scope == KillScope::Group) {
        killGroup(*raw);
    } else {
        raw->kill();
    }
}

}  // namespace kelto::childprocess
