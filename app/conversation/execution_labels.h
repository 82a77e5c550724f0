#pragma once

// The words of the execution timeline: what the rows, headers and summaries
// of a run say about its entries, in Chinese, or in English when the
// interface language is English. Pure and total: nothing here fails, and an
// empty text means "nothing to show".

#include <QList>
#include <QString>

#include <initializer_list>

#include "app/conversation/process_stream_entry.h"
#include "app/runtime/execution_timeline.h"
#include "app/ui/icon_glyph.h"
#include "engine/json.h"

namespace kelto {

// `en` in an English interface, else `zh` (both UTF-8).
QString localizedText(const char* en, const char* zh);
bool isOneOfWords(const QString& word, std::initializer_list<const char*> words);

// The process kind of an entry: requests are permission, else the kind of
// its operation, else of its title and target.
ProcessStreamEntryKind executionEntryKind(const ExecutionEntry& entry);
QString executionKindLabel(ProcessStreamEntryKind kind);
// "read 3 files" / "读取了 3 个文件"; English takes the singular for 1 only.
QString executionKindSentence(ProcessStreamEntryKind kind, qint64 count);
IconGlyph executionKindIcon(ProcessStreamEntryKind kind);
IconGlyph executionEntryIcon(const ExecutionEntry& entry);
IconGlyph executionGroupIcon(const QList<ExecutionEntry>& entries);
// "Read 3 files, edited 2 files, ran a command" over the completed and
// partial actions; "Activity" / "执行记录" with none.
QString executionGroupSummary(const QList<ExecutionEntry>& entries);
// The group summary for up to two kinds, else "读取 3 · 修改 2 · +4".
QString executionTimelineHeadline(const QList<ExecutionEntry>& entries);
// "Running <command>", "Reading notes.md", "正在读取文件 notes.md".
QString executionActiveLabel(const ExecutionEntry& entry);
QString executionProgressLabel(const ExecutionEntry& entry);
// `evidence["progress"]` when it is a map, else an empty map.
const Json& executionProgress(const ExecutionEntry& entry);
// "parallel", "serial" or empty.
QString executionMode(const ExecutionEntry& entry);
QString executionRequestLabel(const ExecutionEntry& entry);
QString executionEntryLocalizedTitle(const ExecutionEntry& entry);
// Narration that only repeats what the action rows show.
bool executionEntryIsRedundantNarration(const ExecutionEntry& entry);
// Completed or partial: counted by the summaries.
bool executionActionIsSummarizable(const ExecutionEntry& entry);

// The status word of an entry ("Failed" / "失败"); "Unconfirmed" for any
// status not known.
QString executionStatusLabel(const QString& status);
// "9.9s" / "9.9 秒" below ten seconds, else the elapsed-duration form.
QString executionStepDurationLabel(qint64 milliseconds);
constexpr qsizetype kMaxExecutionArtifactPaths = 6;
// Up to six absolute file paths of known document and picture types found
// under "path"-like keys or "artifacts" anywhere in `value`, first seen first.
QStringList executionArtifactPaths(const Json& value);

// The command of a shell or script action (params "command", else "code"),
// its white space folded to single blanks; empty for other operations.
QString executionCommandText(const ExecutionEntry& entry);
// `evidence[key]` when it is a map, else an empty map.
const Json& executionEvidenceMap(const ExecutionEntry& entry, const char* key);

}  // namespace kelto
