#pragma once

// What a finished run says about itself: its duration, how it ended, the
// notes and usage under it, and the one summary row the message list folds
// the whole run into. English when the interface language is English.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/runtime/execution_timeline.h"

namespace kelto {

// Whole seconds, at least one: a run of 200 ms reads "1s" / "1 秒".
QString executionTimelineDurationLabel(qint64 milliseconds);
QString executionEndLabel(const QString& endStatus);
// The stored end reason (unless hidden), else the status's own note; empty
// when there is nothing to say.
QString executionEndNote(const ExecutionTimeline& timeline, bool hideEndReason);
// The settled notices worth keeping, then the usage line.
QStringList executionRunDetailLines(const ExecutionTimeline& timeline);
// "12s · 1.2k tokens": the duration (when asked for) and the usage part.
QString executionRunMeta(const ExecutionTimeline& timeline, bool withDuration);

// The summary row of a finished run and what unfolding it shows.
struct CompletedTimelineSummary {
    enum class Dot { none, warningRed, warningAmber };

    QString title;
    QString meta;
    bool abnormal = false;
    Dot dot = Dot::none;
    int attentionCount = 0;
    QSet<QString> bypassedIds;  // failures a later success made good
    QList<QList<ExecutionEntry>> blocks;
    QStringList detailLines;

    bool hasBody() const { return !blocks.isEmpty() || !detailLines.isEmpty(); }
};

CompletedTimelineSummary summarizeCompletedTimeline(const ExecutionTimeline& timeline, bool showBlocks,
                                                    bool hideEndReason);

}  // namespace kelto
