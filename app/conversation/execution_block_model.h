#pragma once

// What one display block of a run's timeline shows, decided without
// widgets: its form (process group, thought row, commentary, request card or
// line) and, for a process group, its header, note and the rows of its body.
// Rows are indices into the block's entries, so nothing is copied.

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "app/runtime/execution_timeline.h"
#include "app/ui/icon_glyph.h"

namespace kelto {

constexpr int kExecutionRowLimitStep = 30;

struct ExecutionBlockFlags {
    bool live = false;      // the turn still runs
    bool stopping = false;  // the user asked to stop
    bool quietCommentary = false;
    bool canApprove = false;  // an approve call-back is given
    QString liveReasoning;
    QSet<QString> bypassedIds;
    bool expanded = false;
    int rowLimit = kExecutionRowLimitStep;
};

enum class ExecutionBlockForm {
    empty,
    processGroup,
    actionList,  // settled failures only: the rows without a header
    thoughtRow,
    quietCommentary,
    commentary,
    requestCard,
    noticeRow,  // an active or attention notice with a dot
    entryLine,  // any other single entry
};

struct ExecutionBlockRow {
    qsizetype entry = 0;  // index into the block's entries
    bool thought = false;
    bool bypassed = false;
};

struct ExecutionBlockModel {
    ExecutionBlockForm form = ExecutionBlockForm::empty;
    std::vector<qsizetype> visible;  // indices of the entries shown at all
    qsizetype first = -1;            // the first visible entry

    // Process group and thought row.
    QString title;
    bool ring = false;
    IconGlyph groupIcon;
    bool muted = false;  // the header in inkMuted
    // Process group.
    std::optional<qsizetype> current;  // the last running action
    QString mode;                      // the current action's mode, for the badge
    QString progressNote;
    std::vector<ExecutionBlockRow> rows;
    QString liveThought;       // the live reasoning shown as the last thought item
    qsizetype hiddenRows = 0;  // behind "Show more"
    bool hasBody = false;
    // Thought row.
    QString thoughtText;

    bool hasChevron() const;
};

bool isExecutionBlockRunning(const QList<ExecutionEntry>& entries, bool live);
ExecutionBlockModel executionBlockModel(const QList<ExecutionEntry>& entries, const ExecutionBlockFlags& flags);

}  // namespace kelto
