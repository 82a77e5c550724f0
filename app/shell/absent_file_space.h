/*
 * Answers each request for a store, a sync, an office workbench or a desk with a null pointer and
 * ignores its arguments, so a caller must test every result before using it, and may pass a null
 * store along.
 */
#pragma once

// The file space until it exists: no account gets one.

#include <QString>

#include <memory>

#include "app/shell/interfaces/file_space_factory.h"

namespace kelto {

class AbsentFileSpace final : public FileSpaceFactory {
public:
    std::shared_ptr<SpaceStorePort> makeStore(const QString&) override { return nullptr; }
    std::shared_ptr<SpaceSyncPort> makeSync(std::shared_ptr<SpaceStorePort>) override { return nullptr; }
    std::shared_ptr<OfficeWorkbenchPort> makeOfficeWorkbench(std::shared_ptr<SpaceStorePort>) override {
        return nullptr;
    }
    std::shared_ptr<SpaceDeskPort> makeDesk(std::shared_ptr<SpaceStorePort>,
                                            std::shared_ptr<OfficeWorkbenchPort>) override {
        return nullptr;
    }
};

}  // namespace kelto
