/*
 * Runs the callback for one id at a time: request() stores the id and starts a timer, drain()
 * takes the id, and run() awaits the callback before it starts the next timer. dispose() is final;
 * a run already under way finishes but starts no further timer.
 */
#include "app/jorv/studio/studio_workspace_refresh.h"

#include <QPointer>

#include <utility>

#include "engine/detach.h"
#include "engine/outcome.h"

namespace kelto {

StudioWorkspaceRefresh::StudioWorkspaceRefresh(Callback callback, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)) {}

StudioWorkspaceRefresh::~StudioWorkspaceRefresh() { dispose(); }

void StudioWorkspaceRefresh::request(const QString& id) {
    if (m_disposed) return;
    m_pending = id;
    // During a run or the rest after it, a request just replaces the pending id; the drain() that
    // ends the rest picks it up.
    if (!m_running && !m_timer.isActive())
        m_timer = Clock::current().singleShot(
            kSettleMs, [this] { drain(); }, this);
}

void StudioWorkspaceRefresh::drain() {
    m_timer.cancel();
    if (m_disposed || m_running || !m_pending) return;
    QString id = *std::exchange(m_pending, std::nullopt);
    m_running = true;
    detach(run(std::move(id)), QStringLiteral("studio refresh"));
}

QCoro::Task<void> StudioWorkspaceRefresh::run(QString id) {
    QPointer<StudioWorkspaceRefresh> self(this);
    // The coroutine keeps its own copy, since the lambda below refers to it and the object may be
    // deleted during the wait.
    const Callback callback = m_callback;
    // A failure is written out here: one that escaped would end the drain
    // with the running flag still set.
    auto calling = awaitOutcomeOf([&] { return callback(id); });
    const Outcome<void> outcome = co_await calling;
    if (outcome.failed()) detail::reportDetachedFailure(QStringLiteral("studio refresh"), outcome.error());
    if (!self) co_return;
    m_running = false;
    if (!m_disposed)
        m_timer = Clock::current().singleShot(
            kRestMs, [this] { drain(); }, this);
}

void StudioWorkspaceRefresh::dispose() {
    m_disposed = true;
    m_timer.cancel();
    m_pending.reset();
}

}  // namespace kelto
