#pragma once

// The file space the shell gets for each signed-in account: the catalogue
// on the account's file-space folder and its sync. The office workbench and
// the desk are not made until they exist.

#include "app/shell/interfaces/file_space_factory.h"

namespace kelto {

class SpaceShellFactory final : public FileSpaceFactory {
public:
    std::shared_ptr<SpaceStorePort> makeStore(const QString& path) override;
    // Null for a store this factory did not make.
    std::shared_ptr<SpaceSyncPort> makeSync(std::shared_ptr<SpaceStorePort> store) override;
    std::shared_ptr<OfficeWorkbenchPort> makeOfficeWorkbench(std::shared_ptr<SpaceStorePort> store) override;
    std::shared_ptr<SpaceDeskPort> makeDesk(std::shared_ptr<SpaceStorePort> store,
                                            std::shared_ptr<OfficeWorkbenchPort> workbench) override;
};

}  // namespace kelto
