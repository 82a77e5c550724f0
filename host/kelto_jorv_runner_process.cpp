/*
 * Spawns a child program on two given descriptors and follows it through a pidfd. start() puts the
 * object into a process-wide set and arms a notifier on the pidfd; its signal leads to reap(),
 * which collects the child, leaves the set and calls onExit. terminate() only sends signals, so a
 * forced end comes back through reap() like a normal exit. The object must already be held by a
 * shared_ptr when start() runs, since start() calls shared_from_this().
 */
#include "host/kelto_jorv_runner_process.h"

#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelto {

namespace {

// Kept until reaped: a runner dropped by its app still gets its SIGKILL and
// its wait.
std::set<std::shared_ptr<KeltoJorvRunnerProcess>>& living() {
    // Allocated once and not deleted, so static destruction at exit does not destroy the runners
    // still in it.
    static auto* set = new std::set<std::shared_ptr<KeltoJorvRunnerProcess>>();
    return *set;
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void pidfdSignal(int fd, int signal) {
    if (fd >= 0) ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
}

}  // namespace

KeltoJorvRunnerProcess::KeltoJorvRunnerProcess(QString program, QStringList environment)
    : m_program(std::move(program)), m_environment(std::move(environment)) {}

KeltoJorvRunnerProcess::~KeltoJorvRunnerProcess() {
    if (m_pidfd >= 0) ::close(m_pidfd);
}

int KeltoJorvRunnerProcess::unreaped() { return int(living().size()); }

std::optional<QString> KeltoJorvRunnerProcess::start(int input, int output) {
    const QByteArray program = QFile::encodeName(m_program);
    // Owns the bytes that envp points into, so it is filled completely before the pointers are
    // taken and must outlive the spawn.
    std::vector<QByteArray> envBytes;
    envBytes.reserve(size_t(m_environment.size()));
    for (const QString& entry : m_environment) envBytes.push_back(entry.toUtf8());
    std::vector<char*> envp;
    envp.reserve(envBytes.size() + 1);
    for (QByteArray& entry : envBytes) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors made by dup2 do not carry close-on-exec, so the child keeps its input and
    // output even if ours are marked with it.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Whatever Kelto ignores or blocks, the runner starts with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself. On this path m_pid stays 0 and the object does
    // not enter living().
    if (err != 0) return QStringLiteral("%1: %2").arg(m_program, QString::fromLocal8Bit(std::strerror(err)));

    m_pid = pid;
    // Our own child, not waited for yet: the id cannot have been reused.
    m_pidfd = pidfdOpen(pid);
    living().insert(shared_from_this());
    if (m_pidfd < 0) {
        // No pidfd (an old kernel): nothing to watch; reaped at once if it ended.
        return std::nullopt;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { reap(); });
    return std::nullopt;
}

void KeltoJorvRunnerProcess::terminate(qint64 graceMs) {
    if (!isRunning()) return;
    pidfdSignal(m_pidfd, SIGTERM);
    // A repeated call sends SIGTERM again but keeps the first deadline: calls at 0 ms and 3000 ms
    // with a grace of 5000 still lead to SIGKILL at 5000.
    if (m_killTimer.isActive()) return;
    std::weak_ptr<KeltoJorvRunnerProcess> weak = weak_from_this();
    m_killTimer = Clock::current().singleShot(graceMs, [weak] {
        if (auto self = weak.lock(); self && self->isRunning()) pidfdSignal(self->m_pidfd, SIGKILL);
    });
}

void KeltoJorvRunnerProcess::reap() {
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 when the child has not ended; the zeroed si_pid tells
    // the two cases apart.
    std::memset(&info, 0, sizeof info);
    const int rc = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG);
    if (rc == 0 && info.si_pid == 0) return;  // not ended yet
    if (rc != 0 && errno == EINTR) return;
    m_exited = true;
    m_killTimer.cancel();
    // Deleted later: this runs inside the notifier's own signal.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    // The set may hold the last reference, so this one keeps the object alive until onExit has
    // returned.
    auto self = shared_from_this();
    living().erase(self);
    if (auto exit = std::move(onExit)) exit();
}

}  // namespace kelto
