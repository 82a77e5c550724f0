#pragma once

// Recording a conversation's files into the file space. Failures of the
// calls go to the store's `reportSyncError`, never to the caller.

#include <QString>

#include <optional>

#include <QCoroTask>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

class SpaceSyncPort {
public:
    virtual ~SpaceSyncPort() = default;

    // The files named by a runtime step event (at `at`, else now), and by a
    // run's result.
    virtual QCoro::Task<void> acceptEvent(Json event, QString workspaceRoot, QString projectId,
                                          std::optional<DateTime> at) = 0;
    virtual QCoro::Task<void> acceptResult(Json result, QString workspaceRoot, QString projectId) = 0;
    // One file used by a conversation; nothing once disposed.
    virtual QCoro::Task<void> record(QString path, QString sourceLabel, QString workspaceRoot, QString projectId,
                                     std::optional<DateTime> at) = 0;
    // Watches the run's folder for documents that appear; the token ends
    // this watch only (a newer watch of the same conversation replaces it,
    // and the older token's `stopWatching` then does nothing).
    virtual QCoro::Task<int> watchProject(QString projectId, QString workspaceRoot) = 0;
    virtual QCoro::Task<void> stopWatching(QString projectId, int token) = 0;
    virtual void dispose() = 0;
};

}  // namespace kelto
