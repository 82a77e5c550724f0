#pragma once

// Read-only views of a timeline for the conversation view.

#include <QList>
#include <QString>

#include "app/runtime/execution_timeline.h"

namespace kelto {

bool timelineEndedAbnormally(const ExecutionTimeline& timeline);
// The receipt text a stop request leaves in the conversation.
bool isRunStopReceipt(const QString& text);
// Fixed narration lines of older runtimes that the flow leaves out.
bool isLegacyActionNarration(const ExecutionEntry& entry);
// Consecutive action and reasoning entries form one block; every other
// visible entry stands alone.
QList<QList<ExecutionEntry>> timelineFlowBlocks(const ExecutionTimeline& timeline);
// A failed action made good by a later completed one in a run that succeeded.
bool executionEntryWasRecovered(const QList<ExecutionEntry>& entries, const ExecutionEntry& entry,
                                const QString& endStatus);

}  // namespace kelto
