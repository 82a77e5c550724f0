#pragma once

// The shell's file-space sync port on the account's real sync. A recording
// that fails is shown through the store (`reportSyncError`) and never
// reaches the caller, which goes on with the run.

#include <QString>

#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/filespace/space_shell_store.h"
#include "app/filespace/space_sync.h"
#include "app/shell/interfaces/space_sync_port.h"

namespace kelto {

class SpaceShellSync final : public SpaceSyncPort {
public:
    explicit SpaceShellSync(std::shared_ptr<SpaceShellStore> store);
    ~SpaceShellSync() override;

    QCoro::Task<void> acceptEvent(Json event, QString workspaceRoot, QString projectId,
                                  std::optional<DateTime> at) override;
    QCoro::Task<void> acceptResult(Json result, QString workspaceRoot, QString projectId) override;
    QCoro::Task<void> record(QString path, QString sourceLabel, QString workspaceRoot, QString projectId,
                             std::optional<DateTime> at) override;
    QCoro::Task<int> watchProject(QString projectId, QString workspaceRoot) override;
    QCoro::Task<void> stopWatching(QString projectId, int token) override;
    void dispose() override;

    SpaceSync& sync() { return *m_sync; }

private:
    // Awaits `work`; its failure goes to the store.
    QCoro::Task<void> reporting(QCoro::Task<void> work);

    std::shared_ptr<SpaceShellStore> m_store;
    std::unique_ptr<SpaceSync> m_sync;
};

}  // namespace kelto
