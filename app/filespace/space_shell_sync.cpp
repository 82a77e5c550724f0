/*
 * Forwards the shell's sync calls to a SpaceSync working on the store's catalogue. Recording calls
 * go through `reporting`, which turns an exception into a message on the store; starting and
 * stopping a watch let theirs reach the caller.
 */
#include "app/filespace/space_shell_sync.h"

#include <exception>

#include "app/filespace/space_texts.h"

namespace kelto {

// `m_store` is declared before `m_sync`, so it is set when the raw store pointer is taken from it,
// and it is released only after the sync is destroyed.
SpaceShellSync::SpaceShellSync(std::shared_ptr<SpaceShellStore> store)
    : m_store(std::move(store)), m_sync(std::make_unique<SpaceSync>(&m_store->store())) {}

SpaceShellSync::~SpaceShellSync() = default;

QCoro::Task<void> SpaceShellSync::reporting(QCoro::Task<void> work) {
    // The store outlives the wait even when the shell lets this sync go.
    std::shared_ptr<SpaceShellStore> store = m_store;
    std::optional<QString> failure;
    try {
        co_await work;
    } catch (const std::exception& error) {
        // The text is taken inside the handler, while the exception object still exists.
        failure = spaceErrorText(error);
    }
    // Checked after the wait, because the store may have been disposed while the work ran.
    if (failure && !store->store().isDisposed()) store->reportSyncError(*failure);
}

QCoro::Task<void> SpaceShellSync::acceptEvent(Json event, QString workspaceRoot, QString projectId,
                                              std::optional<DateTime> at) {
    QCoro::Task<void> accepting =
        reporting(m_sync->acceptEvent(std::move(event), std::move(workspaceRoot), std::move(projectId), at));
    co_await accepting;
}

QCoro::Task<void> SpaceShellSync::acceptResult(Json result, QString workspaceRoot, QString projectId) {
    QCoro::Task<void> accepting =
        reporting(m_sync->acceptResult(std::move(result), std::move(workspaceRoot), std::move(projectId)));
    co_await accepting;
}

QCoro::Task<void> SpaceShellSync::record(QString path, QString sourceLabel, QString workspaceRoot, QString projectId,
                                         std::optional<DateTime> at) {
    QCoro::Task<void> recording = reporting(
        m_sync->record(std::move(path), std::move(sourceLabel), std::move(workspaceRoot), std::move(projectId), at));
    co_await recording;
}

QCoro::Task<int> SpaceShellSync::watchProject(QString projectId, QString workspaceRoot) {
    QCoro::Task<int> watching = m_sync->watchProject(std::move(projectId), std::move(workspaceRoot));
    co_return co_await watching;
}

QCoro::Task<void> SpaceShellSync::stopWatching(QString projectId, int token) {
    QCoro::Task<void> stopping = m_sync->stopWatching(std::move(projectId), token);
    co_await stopping;
}

void SpaceShellSync::dispose() { m_sync->dispose(); }

}  // namespace kelto
