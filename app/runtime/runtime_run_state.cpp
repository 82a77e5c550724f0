/*
 * Writes request lines to a runtime process, checks the event lines it sends back and stops it
 * together with its process tree. A stop enters through stopRun or terminateRun, which wakes the
 * waiters on the stop signal and starts one detached checkpointAndTerminate. That coroutine asks a
 * cooperative run to abort, then signals whatever is left of the tree, and completes `terminated`
 * last.
 */
#include "app/runtime/runtime_run_state.h"

#include <csignal>

#include "engine/process_tree.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/worker.h"

namespace kelto {

namespace {

// Together these bound the timed waits of a cooperative stop at 100 + 400 + 600 = 1100 ms, besides
// the time spent collecting processes.
constexpr qint64 kAbortFlushMs = 100;
constexpr qint64 kCleanExitMs = 400;
constexpr qint64 kTermToKillMs = 600;

QCoro::Task<void> writeAndFlush(QProcess* process, QByteArray line, Clock* clock, qint64 timeoutMs) {
    if (process->state() != QProcess::Running) co_return;
    process->write(line);
    // With nothing left to write, no bytesWritten need follow, and the wait would last its full
    // time.
    if (process->bytesToWrite() == 0) co_return;
    FirstOf race;
    QMetaObject::Connection written = QObject::connect(process, &QProcess::bytesWritten, process, [process, &race] {
        if (process->bytesToWrite() == 0) race.settle(0);
    });
    Timer timer = clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
    // The slot refers to the local race, so it has to be gone before this coroutine ends.
    QObject::disconnect(written);
}

QCoro::Task<void> checkpointAndTerminate(std::shared_ptr<RuntimeRunState> state, Clock* clock) {
    QProcess* process = state->process.get();
    std::shared_ptr<ProcessTree> tree = ProcessTree::create();
    const qint64 pid = process && process->state() != QProcess::NotRunning ? process->processId() : 0;
    if (pid > 0) {
        tree->add(pid);
        // Collected before the abort line: once the runtime exits, its children get another parent
        // and can no longer be found through its pid.
        auto collecting = runOnWorker([tree, pid] { tree->collect(pid); });
        co_await collecting;
    }
    // The state is read again, as the process may have exited while the tree was being collected.
    if (process && state->cooperativeAbort && process->state() == QProcess::Running) {
        Json line = Json::object();
        line["type"] = "abort";
        line["reason"] = state->deadlineExpired ? "watchdog_timeout" : "controller_stop";
        QByteArray bytes = dumpJsonBytes(line);
        bytes.append('\n');
        auto flushing = writeAndFlush(process, bytes, clock, kAbortFlushMs);
        co_await flushing;
        auto exiting = waitForExit(process, clock, kCleanExitMs);
        co_await exiting;
    }
    // Runs even after a clean exit, because child processes can outlive the runtime. The list is
    // empty when no process was running at the start.
    if (!tree->pids().isEmpty()) {
        // Each round collects the tree again first: the runtime may have
        // started processes since (on the abort line, say).
        auto refreshing = runOnWorker([tree] { tree->refresh(); });
        co_await refreshing;
        tree->signalAll(SIGTERM);
        co_await sleepFor(*clock, kTermToKillMs);
        auto again = runOnWorker([tree] { tree->refresh(); });
        co_await again;
        tree->signalAll(SIGKILL);
    }
    // Also reached when there was no process, so waiters on `terminated` are released then too.
    state->terminated.complete();
}

}  // namespace

void writeRuntimeLine(QProcess& process, const Json& object) {
    if (process.state() != QProcess::Running) throw StateError(QStringLiteral("stdio is not connected"));
    QByteArray line = dumpJsonBytes(object);
    line.append('\n');
    process.write(line);
}

QCoro::Task<void> waitForExit(QProcess* process, Clock* clock, qint64 timeoutMs) {
    // An exited process does not emit finished again; without this check an unbounded wait would
    // not end.
    if (process->state() == QProcess::NotRunning) co_return;
    FirstOf race;
    QMetaObject::Connection finished = QObject::connect(process, &QProcess::finished, process, race.settler(0));
    // Declared outside the branch so that it lives until the wait is over.
    Timer timer;
    if (timeoutMs >= 0) timer = clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
    QObject::disconnect(finished);
}

void terminateRun(const std::shared_ptr<RuntimeRunState>& state, Clock* clock) {
    state->stopSignal.complete();
    if (state->terminationStarted) return;
    // Set before the coroutine starts, so a call made while it runs its first steps cannot start a
    // second termination.
    state->terminationStarted = true;
    // Runs on; its completion is state->terminated.
    detach(checkpointAndTerminate(state, clock), QStringLiteral("runtime termination"));
}

void stopRun(const std::shared_ptr<RuntimeRunState>& state, Clock* clock) {
    // Set before the stop signal completes, so code woken by the signal already sees it.
    state->terminating = true;
    state->taskDeadline.cancel();
    terminateRun(state, clock);
}

namespace {

Json checkedBridgeEvent(Json event) {
    if (!event.is_object()) throw FormatError(QStringLiteral("runtime_event_not_an_object"));
    if (const auto it = event.find("protocol_version"); it != event.end()) {
        // Both 1 and 1.0 pass; the text "1" is refused.
        if (!it->is_number() || it->get<double>() != 1.0)
            throw StateError(QStringLiteral("运行内核的通信版本不兼容，请更新 Kelto 后重试。"));
    }
    return event;
}

}  // namespace

Json decodeBridgeEvent(const QString& line) { return checkedBridgeEvent(parseJson(line)); }

Json decodeBridgeEvent(const QByteArray& line) {
    // The quick reading takes only well-formed UTF-8 with nothing but ASCII
    // outside its strings (no byte-order mark): such a line reads back from
    // its text as the same bytes. Anything else goes the way of the text.
    if (std::optional<Json> event = readJsonQuickly(std::string_view(line.constData(), std::size_t(line.size()))))
        return checkedBridgeEvent(std::move(*event));
    return decodeBridgeEvent(QString::fromUtf8(line));
}

}  // namespace kelto
