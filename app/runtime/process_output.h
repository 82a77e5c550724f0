#pragma once

// The whole standard output of a short-lived runtime process, collected with
// a cap on its size and a limit on the wait.

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>

#include "app/runtime/first_of.h"
#include "engine/clock.h"

namespace kelto {

enum class OutputEnd { exited, tooLarge, timedOut, stopped };

struct CollectedOutput {
    OutputEnd end = OutputEnd::exited;
    QByteArray bytes;  // nothing once it grew past the cap
};

// Reads `process`'s standard output (its standard error is read and dropped)
// until the process exits, the output passes `limitBytes` or `timeoutMs`
// pass on `clock`, or `stop` (when given) completes; then leaves the process
// alone, its signals disconnected.
QCoro::Task<CollectedOutput> collectOutput(QProcess* process, qsizetype limitBytes, qint64 timeoutMs, Clock& clock,
                                           OneShotSignal* stop = nullptr);

}  // namespace kelto
