/*
 * Forwards the shell's store port to a SpaceStore on the given folder, created and owned by this
 * object.
 */
#include "app/filespace/space_shell_store.h"

namespace kelto {

SpaceShellStore::SpaceShellStore(QString root) : m_store(std::make_unique<SpaceStore>(std::move(root))) {}

QCoro::Task<void> SpaceShellStore::load() {
    // The task is a named local, so it lives in this coroutine's frame until the wait ends.
    QCoro::Task<void> loading = m_store->load();
    co_await loading;
}

void SpaceShellStore::reportSyncError(const QString& error) { m_store->reportSyncError(error); }

QCoro::Task<QString> SpaceShellStore::filePath(QString itemId) {
    QCoro::Task<QString> resolving = m_store->filePath(std::move(itemId));
    co_return co_await resolving;
}

void SpaceShellStore::dispose() { m_store->dispose(); }

}  // namespace kelto
