#pragma once

// What one entry row and its evidence show, decided without widgets: the
// title and subject, the tone, whether it unfolds, and the sections of the
// tool call's evidence.

#include <QString>
#include <QStringList>

#include <optional>

#include "app/runtime/execution_timeline.h"

namespace kelto {

struct ExecutionEntryPresentation {
    enum class Tone { warning, dim, muted };

    QString title;
    QString titleTooltip;  // the whole command of an inline command
    QString subject;
    bool monospaceSubject = false;
    Tone tone = Tone::muted;
    bool showIcon = true;
    bool hasDetails = false;
    QString progressNote;
    QString subtask;  // "子任务 · <parent>"
    QStringList artifacts;
};

ExecutionEntryPresentation presentExecutionEntry(const ExecutionEntry& entry, bool inGroup, bool notice, bool bypassed);
// A failed, timed-out, denied, unknown, interrupted or quota-exhausted step
// that is not a request.
bool isFailureLikeEntry(const ExecutionEntry& entry);

struct ExecutionEvidenceSections {
    bool browserVisible = false;
    bool verified = false;
    QString command;
    QString output;
    QString diff;
    bool diffApplied = false;
    std::optional<QString> exitCode;
    QString link;  // an http or https address
    QString linkHost;
    std::optional<QString> textSource;
    QString technicalDetails;  // the whole evidence, indented by two blanks
};

ExecutionEvidenceSections executionEvidenceSections(const ExecutionEntry& entry);

// Picture files the row shows as pictures; others are revealed in the file
// manager.
bool isExecutionPicturePath(const QString& path);

}  // namespace kelto
