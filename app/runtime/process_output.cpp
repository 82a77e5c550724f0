/*
 * Gathers a child process's standard output in a coroutine that waits for the first of four
 * outcomes: exit, size cap, time limit or stop. The process's signals append to one buffer through
 * readOutput, and the winning outcome becomes the OutputEnd. The handlers hold references to the
 * coroutine's locals, so they are disconnected before it returns.
 */
#include "app/runtime/process_output.h"

#include "app/runtime/first_of.h"
#include "engine/child_process.h"

namespace kelto {

QCoro::Task<CollectedOutput> collectOutput(QProcess* process, qsizetype limitBytes, qint64 timeoutMs, Clock& clock,
                                           OneShotSignal* stop) {
    QByteArray output;
    bool overLimit = false;
    FirstOf race;  // 0 exit, 1 output limit, 2 the wait limit, 3 the stop
    auto readOutput = [process, &output, &overLimit, limitBytes, limitHit = race.settler(1)] {
        if (overLimit) return;
        output.append(process->readAllStandardOutput());
        // Exactly limitBytes still fits; one byte more discards the whole buffer.
        if (output.size() > limitBytes) {
            overLimit = true;
            output.clear();
            childprocess::stopReading(*process);
            limitHit();
        }
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, readOutput);
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process, [readOutput, exited = race.settler(0)] {
        // Output still buffered at exit is read, and capped, before the exit settles.
        readOutput();
        exited();
    });
    if (process->state() == QProcess::NotRunning) {
        // It ended before anyone listened: what it wrote is still buffered.
        readOutput();
        race.settle(0);
    }
    Timer limit = clock.singleShot(timeoutMs, race.settler(2));
    OneShotSignal::Listening stopping;
    if (stop) stopping = stop->onComplete(race.settler(3));
    const int winner = co_await race;
    limit.cancel();
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    CollectedOutput collected;
    // overLimit outranks the winner, so a cleared buffer is reported as tooLarge, never as an exit
    // without output.
    collected.end = overLimit     ? OutputEnd::tooLarge
                    : winner == 0 ? OutputEnd::exited
                    : winner == 3 ? OutputEnd::stopped
                                  : OutputEnd::timedOut;
    collected.bytes = std::move(output);
    co_return collected;
}

}  // namespace kelto
