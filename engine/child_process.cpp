/*
 * Covers a child's life around QProcess: its own process group, output by lines, killing, and
 * deletion after exit. Qt signals drive the reading and reaping, so the calling thread does not
 * wait for the child. killGroup reaches the child's descendants only if leadOwnGroup was applied
 * before the start. spawnDetached bypasses QProcess for posix_spawn and leaves the waiting to a
 * detached thread.
 */
#include "engine/child_process.h"

#include "engine/line_reader.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelto::childprocess {

void leadOwnGroup(QProcess& process) {
    // Runs in the child between fork and exec, so it may make only async-signal-safe calls.
    // setpgid(0, 0) makes the group's number equal the child's pid, which killGroup relies on.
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
    // A negative pid addresses the whole group. processId() is 0 when nothing runs, and kill(0,
    // ...) would strike our own group, hence the check.
    if (pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
    process.kill();
}

void stopReading(QProcess& process) {
    // Drops every receiver's connection to this signal, while those to finished stay, so the exit
    // is still noticed.
    QObject::disconnect(&process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
    process.closeReadChannel(QProcess::StandardOutput);
}

void readLines(QProcess& process, qsizetype maxLineBytes, std::function<void(const QByteArray&)> onLine,
               std::function<void()> onTooLarge) {
    // Shared by both connections below, so a partial line left by one signal is completed by the
    // next.
    auto reader = std::make_shared<LineReader>(maxLineBytes);
    QProcess* raw = &process;
    auto deliver = [raw, reader, onLine = std::move(onLine), onTooLarge = std::move(onTooLarge)](bool ended) {
        if (reader->stopped()) return;
        reader->append(raw->readAllStandardOutput());
        // Only at exit can the text after the last "\n" count as a line; before that, more of it
        // may still arrive.
        if (ended) reader->finish();
        while (reader->hasLine()) onLine(reader->take());
        if (reader->tooLarge()) {
            stopReading(*raw);
            if (onTooLarge) onTooLarge();
        }
    };
    // With raw as the context object, both connections end with the process, so the captured
    // pointer is not used after its deletion.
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
    // Counted before either deletion path is set up; the destroyed signal takes it back, whichever
    // path deletes the object.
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
    // Comes before the kill so that the finished connection already exists when the child dies.
    // raw stays valid below because deleteLater acts only from the event loop.
    reapLater(std::move(process));
    if (!running) return;
    if (scope == KillScope::Group) {
        killGroup(*raw);
    } else {
        raw->kill();
    }
}

bool spawnDetached(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    // Everything the child needs is made before it exists.
    std::vector<QByteArray> texts;
    texts.reserve(size_t(arguments.size() + 1));
    texts.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments) texts.push_back(argument.toLocal8Bit());
    // These pointers lead into the arrays held by texts, which must stay alive and unmodified
    // until posix_spawn returns. The same holds for envp and variables.
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray& text : texts) argv.push_back(text.data());
    // The null pointer marks the end of the list: a program with two arguments gives four entries.
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList()) variables.push_back(variable.toLocal8Bit());
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (QByteArray& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A fresh program's signals: none blocked (the spawning thread's mask
    // would carry over), the usual ones at their defaults (an ignored one
    // would carry over too).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(POSIX_SPAWN_SETSID)
    flags |= POSIX_SPAWN_SETSID;
#else
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered after the child's own pid. Without a new session, this at
    // least takes the child out of our group.
    posix_spawnattr_setpgroup(&attributes, 0);
#endif
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. It returns the error number
    // instead of setting errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    // Nothing of ours waits for it; this thread only keeps it from staying
    // a zombie should it end before we do.
    std::thread([pid] {
        // pid is captured by value because this thread outlives the call. A wait interrupted by a
        // signal is retried; any other error ends the loop.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace kelto::childprocess
