#pragma once

// Fills the account's file space from its stored conversations once they
// are loaded: the files attached to them and the files their completed
// actions touched, so the file space knows what earlier runs worked on.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/accounts/local_session_state.h"
#include "app/shell/interfaces/space_sync_port.h"
#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

// One recording: a file (`event` null) or a runtime step event.
struct SpaceBackfillStep {
    QString path;
    Json event;
    QString workspaceRoot;
    QString projectId;
    std::optional<DateTime> at;

    friend bool operator==(const SpaceBackfillStep&, const SpaceBackfillStep&) = default;
};

// Pure (it decodes the stored timelines): runs on a worker.
QList<SpaceBackfillStep> spaceBackfillSteps(const LocalSessionState& state);

// The steps of `state` handed to `sync` one after another; a disposed sync
// records nothing, and failures go to the store as the sync reports them.
QCoro::Task<void> backfillFileSpace(std::shared_ptr<SpaceSyncPort> sync, LocalSessionState state);

}  // namespace kelto
