/*
 * Pairs answers from the running runtime with the decisions waiting for them. add() files a waiter
 * under its pending id, wait() races the answer against a timer, and complete() takes the waiter
 * out, stores the event and settles the race.
 */
#include "app/runtime/live_resume_waiters.h"

#include "app/runtime/first_of.h"
#include "engine/json_read.h"

namespace kelto {

struct LiveResumeWaiters::Waiter {
    FirstOf race;  // 0 answered, 1 timed out
    std::optional<Json> event;
};

std::shared_ptr<LiveResumeWaiters::Waiter> LiveResumeWaiters::add(const QString& pendingId) {
    auto waiter = std::make_shared<Waiter>();
    m_waiters.insert(pendingId, waiter);
    return waiter;
}

void LiveResumeWaiters::remove(const QString& pendingId, const std::shared_ptr<Waiter>& waiter) {
    // Compares the pointer first, so a caller already replaced by a later add() for this id cannot
    // drop the newer waiter.
    if (m_waiters.value(pendingId) == waiter) m_waiters.remove(pendingId);
}

bool LiveResumeWaiters::complete(const QString& pendingId, const Json& event) {
    auto waiter = m_waiters.take(pendingId);
    if (!waiter) return false;
    // Stored before the race is settled, since wait() reads the event once index 0 has won.
    waiter->event = event;
    waiter->race.settle(0);
    return true;
}

PermissionLiveResumeResult LiveResumeWaiters::resultOf(const Json& event) {
    PermissionLiveResumeResult result;
    result.ok = jsonread::boolean(event, "ok", false);
    if (const Json* inner = jsonread::object(event, "result")) result.result = *inner;
    result.error = jsonread::optText(event, "error");
    result.message = jsonread::optText(event, "message");
    return result;
}

QCoro::Task<PermissionLiveResumeResult> LiveResumeWaiters::wait(std::shared_ptr<Waiter> waiter, Clock* clock,
                                                                qint64 timeoutMs) {
    Timer timer = clock->singleShot(timeoutMs, waiter->race.settler(1));
    const int winner = co_await waiter->race;
    // An answer after the time-out finds winner already 1, so the caller still gets timedOut().
    if (winner != 0 || !waiter->event) co_return PermissionLiveResumeResult::timedOut();
    co_return resultOf(*waiter->event);
}

}  // namespace kelto
