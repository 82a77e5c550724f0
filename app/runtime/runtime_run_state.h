#pragma once

// One runtime process as the controller tracks it (a run, a one-shot
// command), how it is stopped, and the check every event line of it passes.

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

#include "app/runtime/first_of.h"
#include "app/runtime/live_resume_waiters.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

// A run between the refusal check and its process start.
struct RuntimeStartMarker {
    bool cancelled = false;
};

struct RuntimeRunState {
    std::unique_ptr<QProcess> process;
    bool cooperativeAbort = true;
    Timer taskDeadline;
    bool resultSeen = false;
    bool terminationStarted = false;
    OneShotSignal terminated;
    OneShotSignal stopSignal;
    bool deadlineExpired = false;
    bool terminating = false;
    std::optional<QString> pendingPermissionId;
    std::optional<QString> pendingClarificationId;
    LiveResumeWaiters liveResumes;
};

// Writes `object` as one line; a StateError when the process is not running.
void writeRuntimeLine(QProcess& process, const Json& object);

// Completes the stop signal and starts the termination once: a run
// (cooperativeAbort) gets the abort line and a moment to exit first, then
// its process tree is killed; `terminated` completes when that is done.
// Setting `terminating` is the caller's business.
void terminateRun(const std::shared_ptr<RuntimeRunState>& state, Clock* clock);
// A stop by the controller: terminating, no deadline, terminated.
void stopRun(const std::shared_ptr<RuntimeRunState>& state, Clock* clock);
// Waits until `process` has exited, at most `timeoutMs` (negative: no bound).
QCoro::Task<void> waitForExit(QProcess* process, Clock* clock, qint64 timeoutMs);

// A JSON object of protocol version 1 (or none given); throws a FormatError
// for anything else that is not an object, a StateError for another version.
Json decodeBridgeEvent(const QString& line);
// The same for an output line as read, taken as UTF-8 text (invalid bytes
// replaced, one leading byte-order mark dropped). Well-formed lines without
// a byte-order mark are read from their bytes, skipping the text round trip.
Json decodeBridgeEvent(const QByteArray& line);

}  // namespace kelto
