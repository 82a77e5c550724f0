#pragma once

// A test file space that writes every call the shell makes to one shared log
// ("store.make <path>", "store.load <path>", "workbench.suspend <n>",
// "desk.checkpointTextDrafts <n>", …; <n> counts the objects of a kind made)
// and fails the calls it is told to. It keeps the ports' promises as the real
// file space does: a failed recording goes to the store's `reportSyncError`,
// a disposed sync does nothing, a newer watch of a conversation replaces the
// older one.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "app/shell/interfaces/file_space_factory.h"

namespace kelto::test {

struct RecordingFileSpaceFailures {
    std::optional<QString> storeLoad;
    std::optional<QString> officeCheckpoint;
    std::optional<QString> deskCheckpoint;
    // Every recording (acceptEvent, acceptResult, record) fails with it.
    std::optional<QString> record;
};

class RecordingFileSpace final : public FileSpaceFactory {
public:
    RecordingFileSpace()
        : log(std::make_shared<QStringList>()), failures(std::make_shared<RecordingFileSpaceFailures>()) {}

    std::shared_ptr<SpaceStorePort> makeStore(const QString& path) override;
    std::shared_ptr<SpaceSyncPort> makeSync(std::shared_ptr<SpaceStorePort> store) override;
    std::shared_ptr<OfficeWorkbenchPort> makeOfficeWorkbench(std::shared_ptr<SpaceStorePort> store) override;
    std::shared_ptr<SpaceDeskPort> makeDesk(std::shared_ptr<SpaceStorePort> store,
                                            std::shared_ptr<OfficeWorkbenchPort> workbench) override;

    // Log entries that start with `prefix`.
    QStringList entries(const QString& prefix) const;

    std::shared_ptr<QStringList> log;
    // Read when each call runs, so a test may change them at any time.
    std::shared_ptr<RecordingFileSpaceFailures> failures;
    // Conversations whose run folder a sync watches now, with their tokens.
    std::shared_ptr<QHash<QString, int>> watches = std::make_shared<QHash<QString, int>>();
    int storesMade = 0;
    int syncsMade = 0;
    int workbenchesMade = 0;
    int desksMade = 0;
};

}  // namespace kelto::test
