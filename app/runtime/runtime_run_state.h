#pragma once

// One runtime process as the controller tracks it (a run, a one-shot
// command), and the check every event line of it passes.

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

#include "app/runtime/first_of.h"
#include "app/runtime/live_resume_waiters.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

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

// A JSON object of protocol version 1 (or none given); throws a FormatError
// for anything else that is not an object, a StateError for another version.
Json decodeBridgeEvent(const QString& line);

}  // namespace kelto
