#include "engine/child_process.h"

#include "engine/line_reader.h"

#include <atomic>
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

void readLines(QProcess& process, qsizetype maxLineBytes, std::function<void(const QByteArray&)> onLine,
               std::function<void()> onTooLarge) {
    auto reader = std::make_shared<LineReader>(maxLineBytes);
    QProcess* raw = &process;
    auto deliver = [raw, reader, onLine = std::move(onLine), onTooLarge = std::move(onTooLarge)](bool ended) {
        if (reader->stopped()) return;
        reader->append(raw->readAllStandardOutput());
        if (ended) reader->finish();
        while (reader->hasLine()) onLine(reader->take());
        if (reader->tooLarge()) {
            stopReading(*raw);
            if (onTooLarge) onTooLarge();
        }
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [deliver] { deliver(false); });
    QObject::connect(raw, &QProcess::finished, raw, [deliver] { deliver(true); });
    // Output of a child that has already ended is still buffered.
    if (raw->state() == QProcess::NotRunning && raw->bytesAvailable() > 0) deliver(true);
}

namespace {
std::atomic<int> g_pendingReaps{0};
}  // namespace

int pendingReaps() { return g_pendingReaps.load(); }

void reapLater(std::unique_ptr<QProcess> process) {
    if (!process) return;
    QProcess* raw = process.release();
    g_pendingReaps.fetch_add(1);
    QObject::connect(raw, &QObject::destroyed, [] { g_pendingReaps.fetch_sub(1); });
    if (raw->state() == QProcess::NotRunning) {
        raw->deleteLater();
        return;
    }
    QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
}

void killAndReapLater(std::unique_ptr<QProcess> process, KillScope scope) {
    if (!process) return;
    QProcess* raw = process.get();
    const bool running = raw->state() != QProcess::NotRunning;
    reapLater(std::move(process));
    if (!running) return;
    if (scope == KillScope::Group) {
        killGroup(*raw);
    } else {
        raw->kill();
    }
}

}  // namespace kelto::childprocess
