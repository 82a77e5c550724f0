// The lines a run gets from the controller while it goes on (soft abort,
// answers to its questions, live permission resumes) and the stops of one
// run or of all of them.

#include <QPointer>

#include "app/runtime/first_of.h"
#include "app/runtime/runtime_run_state.h"
#include "app/runtime/runtime_session_controller.h"
#include "engine/detach.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

constexpr qint64 kLiveResumeTimeoutMs = 15'000;

std::string s(const QString& text) { return text.toStdString(); }

}  // namespace

// A soft stop that leaves the run to end by itself. While a start is under way there is no process
// to write to, so its marker is flagged and runStarted() gives up at its next check. True means
// only that the request was passed on, not that the run has ended.
bool RuntimeSessionController::requestAbort(const QString& projectId) {
    if (auto marker = m_startMarkers.value(projectId)) {
        marker->cancelled = true;
        return true;
    }
    auto state = m_runs.value(projectId);
    // A run stays in m_runs until its clean-up, so an entry may hold a process that has already
    // exited.
    if (!state || !state->process || state->process->state() != QProcess::Running) return false;
    Json line = Json::object();
    line["type"] = "abort";
    line["reason"] = "conversation stopped from composer";
    try {
        writeRuntimeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

void RuntimeSessionController::abort(std::optional<QString> projectId) {
    if (projectId) {
        if (m_finishes.hasJorv(*projectId))
            detach(m_finishes.finishJorv(*projectId), QStringLiteral("Jorv authoring finish"));
        // The marker is flagged, not removed: the run that inserted it takes it out itself.
        if (auto marker = m_startMarkers.value(*projectId)) marker->cancelled = true;
        if (auto state = m_runs.value(*projectId)) stopRun(state, m_clock);
        return;
    }
    for (const QString& id : m_finishes.jorvProjects())
        detach(m_finishes.finishJorv(id), QStringLiteral("Jorv authoring finish"));
    // Only the stop of everything drops the prewarmed processes and the cached runtime
    // information.
    m_pool.clear();
    invalidateRuntimeInformation();
    for (const auto& marker : m_startMarkers) marker->cancelled = true;
    for (const auto& state : m_runs) stopRun(state, m_clock);
}

bool RuntimeSessionController::respondToPermission(const QString& action, const QString& projectId,
                                                   std::optional<QString> context) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || !state->pendingPermissionId) return false;
    Json line = Json::object();
    line["type"] = "permission_response";
    line["id"] = s(*state->pendingPermissionId);
    line["action"] = s(action);
    line["context"] = context ? Json(s(*context)) : Json(nullptr);
    // Cleared before the write, so a question is answered at most once. After a failed write a
    // second call finds no pending id and returns false too.
    state->pendingPermissionId.reset();
    try {
        writeRuntimeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

// Works like respondToPermission(), but on an id of its own, so one question of each kind can be
// open at a time.
bool RuntimeSessionController::respondToClarification(const QString& answer, const QString& projectId) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || !state->pendingClarificationId) return false;
    Json line = Json::object();
    line["type"] = "clarification_response";
    line["id"] = s(*state->pendingClarificationId);
    line["answer"] = s(answer);
    line["selected_option"] = nullptr;
    state->pendingClarificationId.reset();
    try {
        writeRuntimeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

QCoro::Task<PermissionLiveResumeResult> RuntimeSessionController::submitLivePermissionResume(
    QString projectId, QString pendingId, QString taskId, QString requestId, QString decision, QString reason) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || state->process->state() != QProcess::Running)
        co_return PermissionLiveResumeResult::unavailable();
    // Registered before the line goes out, so a waiter is there when completeLiveResume() gets the
    // event with this pending id.
    auto waiter = state->liveResumes.add(pendingId);
    Json line = Json::object();
    line["command"] = "permission_resume_live";
    line["pendingId"] = s(pendingId);
    line["taskId"] = s(taskId);
    line["requestId"] = s(requestId);
    line["decision"] = s(decision);
    if (!reason.isEmpty()) line["reason"] = s(reason);
    try {
        writeRuntimeLine(*state->process, line);
    } catch (const StateError&) {
        state->liveResumes.remove(pendingId, waiter);
        co_return PermissionLiveResumeResult::unavailable();
    }
    auto waiting = LiveResumeWaiters::wait(waiter, m_clock, kLiveResumeTimeoutMs);
    PermissionLiveResumeResult result = co_await waiting;
    // The local state pointer keeps the waiters alive even if the run has left m_runs meanwhile.
    // Nothing after the wait touches the controller, which may be gone.
    state->liveResumes.remove(pendingId, waiter);
    co_return result;
}

void RuntimeSessionController::completeLiveResume(RuntimeRunState& state, const Json& event) {
    state.liveResumes.complete(jsonread::string(event, "pending_id"), event);
}

QCoro::Task<void> RuntimeSessionController::terminateAllRunsNow(qint64 timeoutMs) {
    for (const auto& marker : m_startMarkers) marker->cancelled = true;
    // Holds the states through the wait, since the clean-up of a run removes it from m_runs.
    QList<std::shared_ptr<RuntimeRunState>> states;
    for (const auto& state : m_runs) {
        stopRun(state, m_clock);
        states.append(state);
    }
    for (const auto& state : m_commands->states()) {
        terminateRun(state, m_clock);
        states.append(state);
    }
    if (auto probe = m_mcpProbe->state()) {
        terminateRun(probe, m_clock);
        states.append(probe);
    }
    FirstOf race;
    // Counts the terminations still to come: with three states it goes from 3 to 0, and the third
    // one settles the race. Otherwise the timer does.
    auto remaining = std::make_shared<int>(int(states.size()));
    auto all = race.settler(0);
    // With no states nothing would count down, and the call would sit out the whole timeout.
    if (states.isEmpty()) co_return;
    std::vector<OneShotSignal::Listening> listening;
    for (const auto& state : states) {
        listening.push_back(state->terminated.onComplete([remaining, all] {
            if (--*remaining == 0) all();
        }));
    }
    Timer timer = m_clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
}

// Polls 24 times at 50 ms, about 1.2 seconds, then looks once more. A start that has only a marker
// counts as running, and a destroyed controller counts as exited.
QCoro::Task<bool> RuntimeSessionController::waitForProjectExit(QString projectId) {
    QPointer<RuntimeSessionController> self(this);
    for (int i = 0; i < 24; ++i) {
        if (!self || !isRunningProject(projectId)) co_return true;
        co_await sleepFor(*m_clock, 50);
    }
    const bool exited = !self || !isRunningProject(projectId);
    co_return exited;
}

void RuntimeSessionController::dispose() {
    if (m_disposed) return;
    // Set before the teardown, so callbacks that ask for it during the steps below already see a
    // disposed controller. It also makes the destructor's call do nothing after an explicit one.
    m_disposed = true;
    m_pool.dispose();
    m_commands->dispose();
    m_mcpProbe->cancel();
    abort();
}

}  // namespace kelto
