#pragma once

// How the shell makes an account's file space. The file space implements
// it; without one (`AbsentFileSpace`) an account has no file space. The
// store's folder is `sessionFileSpacePath` (app/accounts/storage_paths.h).

#include <QString>

#include <memory>

#include "app/shell/interfaces/office_workbench_port.h"
#include "app/shell/interfaces/space_desk_port.h"
#include "app/shell/interfaces/space_store_port.h"
#include "app/shell/interfaces/space_sync_port.h"

namespace kelto {

class FileSpaceFactory {
public:
    virtual ~FileSpaceFactory() = default;

    // Null: no file space for this account.
    virtual std::shared_ptr<SpaceStorePort> makeStore(const QString& path) = 0;
    virtual std::shared_ptr<SpaceSyncPort> makeSync(std::shared_ptr<SpaceStorePort> store) = 0;
    virtual std::shared_ptr<OfficeWorkbenchPort> makeOfficeWorkbench(std::shared_ptr<SpaceStorePort> store) = 0;
    virtual std::shared_ptr<SpaceDeskPort> makeDesk(std::shared_ptr<SpaceStorePort> store,
                                                    std::shared_ptr<OfficeWorkbenchPort> workbench) = 0;
};

}  // namespace kelto
