#pragma once

// Decoding every stored timeline of a conversation at once, off the
// interface thread.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/runtime/execution_timeline.h"

namespace kelto {

using DecodedTimelines = QHash<QString, std::optional<ExecutionTimeline>>;

// Each distinct text → its timeline, or none where it does not decode. Pure:
// `nowMs` is the time captured by the caller.
DecodedTimelines decodeExecutionTimelines(const QStringList& texts, qint64 nowMs);

// Captures the time here, then decodes on the shared pool, long lists
// split over its threads.
QCoro::Task<DecodedTimelines> decodeExecutionTimelinesInBackground(QStringList texts);

}  // namespace kelto
