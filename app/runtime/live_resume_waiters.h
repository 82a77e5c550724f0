#pragma once

// The decisions sent to a running runtime and waiting for its answer, keyed
// by pending id; a second decision for the same id replaces the first
// waiter, whose caller then gets only the time-out.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

#include "app/runtime/permission_approval_state.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

class LiveResumeWaiters {
public:
    struct Waiter;
    // Registers a waiter now; co_await the task for the answer.
    std::shared_ptr<Waiter> add(const QString& pendingId);
    void remove(const QString& pendingId, const std::shared_ptr<Waiter>& waiter);
    static QCoro::Task<PermissionLiveResumeResult> wait(std::shared_ptr<Waiter> waiter, Clock* clock, qint64 timeoutMs);
    // The run loop's "permission_resume_live" event; false without a waiter.
    bool complete(const QString& pendingId, const Json& event);

    static PermissionLiveResumeResult resultOf(const Json& event);

private:
    QHash<QString, std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace kelto
