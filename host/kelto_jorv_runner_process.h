#pragma once
// One Jorv app runner as a child of ours: started on two pipes we made, its
// exit watched through a pidfd on the event loop. A termination request is
// followed by SIGKILL when the runner still lives after the grace time, and
// the process keeps itself until it is reaped, whoever dropped it. Nothing
// here ends a runner when Kelto quits: each quits when its pipe ends.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "engine/clock.h"

class QSocketNotifier;

namespace kelto {

class KeltoJorvRunnerProcess : public std::enable_shared_from_this<KeltoJorvRunnerProcess> {
public:
    static constexpr qint64 kTerminateGraceMs = 5000;

    KeltoJorvRunnerProcess(QString program, QStringList environment);
    ~KeltoJorvRunnerProcess();
    KeltoJorvRunnerProcess(const KeltoJorvRunnerProcess&) = delete;
    KeltoJorvRunnerProcess& operator=(const KeltoJorvRunnerProcess&) = delete;

    // Starts the program without arguments: `input` becomes its standard
    // input, `output` its standard output, /dev/null its standard error. The
    // two descriptors stay ours (close them after the start). The system's
    // error text when it could not be started.
    [[nodiscard]] std::optional<QString> start(int input, int output);

    qint64 pid() const { return m_pid; }
    bool isRunning() const { return m_pid > 0 && !m_exited; }
    // Runs once, on the main thread, when the runner has exited and been reaped.
    std::function<void()> onExit;

    // SIGTERM now, SIGKILL after `graceMs` on Clock::current() if it still runs.
    void terminate(qint64 graceMs = kTerminateGraceMs);

    // Runners started and not yet reaped, in this process.
    static int unreaped();

private:
    void reap();

    QString m_program;
    QStringList m_environment;
    qint64 m_pid = 0;
    int m_pidfd = -1;
    bool m_exited = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Timer m_killTimer;
};

}  // namespace kelto
