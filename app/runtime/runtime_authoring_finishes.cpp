#include "app/runtime/runtime_authoring_finishes.h"

#include <exception>

#include "app/runtime/first_of.h"
#include "engine/detach.h"

namespace kelto {

namespace {

constexpr qint64 kJorvFinishTimeoutMs = 5'000;

// Settles `done` when `task` ends, whichever way.
QCoro::Task<void> settleWhenDone(QCoro::Task<void> task, std::function<void()> done) {
    try {
        co_await task;
    } catch (const std::exception&) {
        // The shell's own clean-up; a run never waits on its outcome.
    }
    done();
}

}  // namespace

struct RuntimeJorvFinish {
    std::function<QCoro::Task<void>()> action;
    bool called = false;
    OneShotSignal done;
};

namespace {

// Runs the Jorv finish action once, bounded; its errors and time-out do not
// matter to the run.
QCoro::Task<void> runJorvFinish(std::shared_ptr<RuntimeJorvFinish> finish, Clock* clock) {
    FirstOf race;
    auto task = finish->action();
    auto watcher = settleWhenDone(std::move(task), race.settler(0));
    Q_UNUSED(watcher);
    Timer timer = clock->singleShot(kJorvFinishTimeoutMs, race.settler(1));
    co_await race;
    finish->done.complete();
}

}  // namespace

void RuntimeAuthoringFinishes::registerJorv(const QString& projectId, const QString& workspaceRoot,
                                            const Json& binding) {
    if (!m_jorvFinished) return;
    auto finish = std::make_shared<RuntimeJorvFinish>();
    auto callback = m_jorvFinished;
    finish->action = [callback, projectId, workspaceRoot, binding]() {
        return callback(projectId, workspaceRoot, binding);
    };
    m_jorvFinishes.insert(projectId, finish);
}

QCoro::Task<void> RuntimeAuthoringFinishes::finishJorv(QString projectId) {
    auto finish = m_jorvFinishes.value(projectId);
    if (!finish) co_return;
    if (!finish->called) {
        finish->called = true;
        detach(runJorvFinish(finish, m_clock), QStringLiteral("Jorv authoring finish"));
    }
    if (!finish->done.isCompleted()) {
        FirstOf race;
        auto listening = finish->done.onComplete(race.settler(0));
        co_await race;
    }
}

QCoro::Task<void> RuntimeAuthoringFinishes::finishExtension(QString projectId, QString workspaceRoot, Json binding) {
    if (!m_extensionFinished) co_return;
    auto finishing = m_extensionFinished(std::move(projectId), std::move(workspaceRoot), std::move(binding));
    try {
        co_await finishing;
    } catch (const std::exception&) {
        // The shell's own clean-up; the run's answer stands.
    }
}

}  // namespace kelto
