#pragma once

// The shell's file-space store port on the account's real catalogue.

#include <QString>

#include <memory>

#include <QCoroTask>

#include "app/filespace/space_store.h"
#include "app/shell/interfaces/space_store_port.h"

namespace kelto {

class SpaceShellStore final : public SpaceStorePort {
public:
    explicit SpaceShellStore(QString root);

    QCoro::Task<void> load() override;
    void reportSyncError(const QString& error) override;
    QCoro::Task<QString> filePath(QString itemId) override;
    void dispose() override;

    SpaceStore& store() { return *m_store; }

private:
    std::unique_ptr<SpaceStore> m_store;
};

}  // namespace kelto
