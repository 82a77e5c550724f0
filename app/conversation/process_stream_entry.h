/*
 * Declares a display line as a plain value type, together with the free functions that take it
 * from trace rows to the visible list. RuntimeTraceItem is the input and ProcessStreamEntry the
 * output. The signatures hand over whole lists and return new ones, so a caller works with the
 * returned value and its own list stays as it was.
 */
#pragma once

// The process lines of a running turn, derived afresh from its trace on every
// refresh: one line per thing the agent is doing, newest ten kept.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "app/ui/icon_glyph.h"
#include "app/ui/runtime_trace_item.h"

namespace kelto {

enum class ProcessStreamEntryKind {
    status,
    thinking,
    skill,
    fileRead,
    fileSearch,
    directory,
    fileWrite,
    command,
    verification,
    network,
    permission,
    vision,
};

// The defaulted comparison covers every field, so two lines with the same text still differ when
// one is done and the other is not, or when their start times differ. A field added here joins
// that comparison by itself and must be comparable.
struct ProcessStreamEntry {
    QString text;
    QString detail;
    QString command;  // the command of a command or verification line, else empty
    IconGlyph icon;
    ProcessStreamEntryKind kind = ProcessStreamEntryKind::status;
    bool done = false;
    bool failed = false;
    std::optional<QDateTime> startedAt;  // when a thinking phase began

    friend bool operator==(const ProcessStreamEntry&, const ProcessStreamEntry&) = default;
};

constexpr char32_t kThinkingGlyph = 0xE412;
constexpr qsizetype kMaxProcessEntries = 10;

// Without the last two arguments the call means that no thinking phase is active and no start time
// is known.
QList<ProcessStreamEntry> visibleProcessEntriesFor(const QList<RuntimeTraceItem>& trace,
                                                   const QList<ProcessStreamEntry>& entries,
                                                   bool thinkingActive = false,
                                                   const std::optional<QDateTime>& thinkingStartedAt = std::nullopt);
QList<ProcessStreamEntry> completedThinkingEntriesFor(const QList<ProcessStreamEntry>& entries, qint64 seconds);

QList<ProcessStreamEntry> processEntriesFromTrace(const QList<RuntimeTraceItem>& trace);
// The result is optional, so a caller has to check it before use: a row need not give a line.
std::optional<ProcessStreamEntry> processEntryFromTrace(const RuntimeTraceItem& item, const QString& text);
QList<ProcessStreamEntry> dedupeProcessEntries(const QList<ProcessStreamEntry>& entries);
QList<ProcessStreamEntry> takeLast(const QList<ProcessStreamEntry>& entries);
ProcessStreamEntryKind processEntryKindForTrace(const RuntimeTraceItem& item);
ProcessStreamEntryKind processStreamEntryKind(const QString& text);
QString processEntryObject(const RuntimeTraceItem& item, ProcessStreamEntryKind kind, const QString& operation);
QString compactTraceFileName(const QString& text);
QString processEntryText(ProcessStreamEntryKind kind, const QString& object, bool failed, bool running,
                         const QString& fallback);
QString processEntryDetail(const RuntimeTraceItem& item, ProcessStreamEntryKind kind, const QString& operation,
                           const QString& text, bool commandKind);
IconGlyph traceProcessIcon(const RuntimeTraceItem& item);

}  // namespace kelto
