/*
 * Makes the catalogue store and its sync for the shell, and answers null for the workbench and the
 * desk, so callers must handle null.
 */
#include "app/filespace/space_shell_factory.h"

#include "app/filespace/space_shell_store.h"
#include "app/filespace/space_shell_sync.h"

namespace kelto {

std::shared_ptr<SpaceStorePort> SpaceShellFactory::makeStore(const QString& path) {
    return std::make_shared<SpaceShellStore>(path);
}

std::shared_ptr<SpaceSyncPort> SpaceShellFactory::makeSync(std::shared_ptr<SpaceStorePort> store) {
    std::shared_ptr<SpaceShellStore> own = std::dynamic_pointer_cast<SpaceShellStore>(std::move(store));
    // The sync reaches the real catalogue through SpaceShellStore::store(), which the port does
    // not offer, so another implementation of the port gets no sync.
    if (!own) return nullptr;
    return std::make_shared<SpaceShellSync>(std::move(own));
}

std::shared_ptr<OfficeWorkbenchPort> SpaceShellFactory::makeOfficeWorkbench(std::shared_ptr<SpaceStorePort>) {
    return nullptr;
}

std::shared_ptr<SpaceDeskPort> SpaceShellFactory::makeDesk(std::shared_ptr<SpaceStorePort>,
                                                           std::shared_ptr<OfficeWorkbenchPort>) {
    return nullptr;
}

}  // namespace kelto
