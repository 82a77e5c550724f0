#pragma once

// What a run does with each event line before and after handing it on, as a
// pure step: the progress stages it marks, the catalog snapshot a later run
// may reuse, the last error text, the questions left pending, the result
// and the live resume it completes. The controller applies the step.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "engine/json.h"

namespace kelto {

// What a run remembers of its events so far.
struct RunEventRecord {
    bool lineSeen = false;
    // The last non-blank "error" of an error event, trimmed.
    QString lastError;
};

// What one event asks of the run.
struct RunEventStep {
    // Progress stages to mark, in order (each is marked once per run).
    QStringList stages;
    // A catalog snapshot a later run of the same account may reuse.
    std::optional<Json> catalogSnapshot;
    // Set when the event asks a question: its id, or nothing without one.
    std::optional<std::optional<QString>> pendingPermission;
    std::optional<std::optional<QString>> pendingClarification;
    bool result = false;
    // The pending id of a live permission resume this event answers.
    std::optional<QString> liveResume;
};

struct RunEventFold {
    RunEventRecord record;
    RunEventStep step;
    // The event's "type" as written, as compared with the protocol's words.
    std::string type;
};

// `event` as the runtime wrote it, `redacted` as it is handed on.
[[nodiscard]] RunEventFold foldRunEvent(RunEventRecord record, const Json& event, const Json& redacted);
// The same in two halves, around a redaction in place: first what is read of
// the event as written, then what is read of it as handed on.
[[nodiscard]] RunEventFold foldWrittenRunEvent(RunEventRecord record, const Json& event);
void foldHandedOnRunEvent(RunEventFold& fold, const Json& redacted);

// The final answer a result event carries (trimmed, not empty).
[[nodiscard]] std::optional<QString> runEventAnswer(const Json& event);

}  // namespace kelto
