#pragma once

// Folding runtime events into the trace rows of a running turn. Pure: every
// function returns a new list and leaves its input alone; the one fold of an
// event (`foldRuntimeTraceEvent`) writes through a `RuntimeTraceTarget`, the
// plain list here or the indexed model of runtime_trace_rows.h.

#include <QList>
#include <QString>
#include <QStringList>

#include "app/ui/runtime_trace_item.h"
#include "engine/json.h"

namespace kelto {

constexpr qsizetype kMaxTraceRows = 80;

QString runtimeStreamText(const Json& event, const char* key);
TraceDisplayCopy runtimeTraceDisplayFromStream(const Json& event);
QList<RuntimeTraceItem> traceItemsFromRuntimeStream(const QList<RuntimeTraceItem>& rows, const Json& event);

// The rows a fold reads and writes.
class RuntimeTraceTarget {
public:
    virtual qsizetype count() const = 0;
    virtual const RuntimeTraceItem& at(qsizetype i) const = 0;
    // The first row of `id`, or -1.
    virtual qsizetype find(const QString& id) const = 0;
    // As upsertRuntimeTraceItem.
    virtual void upsert(RuntimeTraceItem row) = 0;
    // Writes over row `i`, where it is.
    virtual void replace(qsizetype i, RuntimeTraceItem row) = 0;

protected:
    ~RuntimeTraceTarget() = default;
};
// Folds `event` into `rows`; false when it writes no row.
bool foldRuntimeTraceEvent(RuntimeTraceTarget& rows, const Json& event);
// Replaces the row of the same id or appends; keeps the newest 80 rows.
QList<RuntimeTraceItem> upsertRuntimeTraceItem(const QList<RuntimeTraceItem>& rows, const RuntimeTraceItem& row);
QString existingToolOperation(const QList<RuntimeTraceItem>& rows, const QString& toolCallId);
QString runtimeToolOperationFromStream(const Json& event, const QString& fallback, const QString& toolName);
Json runtimeStreamArguments(const Json& event);
QString runtimeArgumentText(const Json& arguments, const QStringList& keys);
QString cleanTraceText(const QString& text);
QString compactTraceValue(const QString& text);
QString compactTracePath(const QString& text);
QString observationSummaryFromStream(const Json& event);

}  // namespace kelto
