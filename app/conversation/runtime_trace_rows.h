#pragma once

// The trace rows of a running turn as one mutable list with an index of
// their ids: folding an event (the fold traceItemsFromRuntimeStream runs,
// the pure form it is held to) writes the rows it changes in place and says
// which they were, where the pure form copies the whole list for each event.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/ui/runtime_trace_item.h"
#include "engine/json.h"

namespace kelto {

// What one fold changed, so a view can re-lay out only those rows.
struct RuntimeTraceChanges {
    QStringList added;    // new rows, in the order they were appended
    QStringList updated;  // rows that were there before and were written
    QStringList removed;  // the oldest rows, dropped past the row cap

    bool isEmpty() const { return added.isEmpty() && updated.isEmpty() && removed.isEmpty(); }
    friend bool operator==(const RuntimeTraceChanges&, const RuntimeTraceChanges&) = default;
};

class RuntimeTraceRows {
public:
    RuntimeTraceRows() = default;

    const QList<RuntimeTraceItem>& rows() const { return m_rows; }

    // Takes `rows` as the current trace unless it is this model's own list
    // (the one rows() gave out): a trace set by anyone else is taken over.
    void adopt(const QList<RuntimeTraceItem>& rows);
    // As traceItemsFromRuntimeStream(rows(), event); false when no row was
    // written. With `changes`, it is set to the rows written.
    bool apply(const Json& event, RuntimeTraceChanges* changes = nullptr);
    // As upsertRuntimeTraceItem(rows(), row).
    void upsert(RuntimeTraceItem row, RuntimeTraceChanges* changes = nullptr);

private:
    class Target;
    qsizetype position(const QString& id) const;
    void rebuildIndex();

    QList<RuntimeTraceItem> m_rows;
    // id → the sequence number of its row; a row's position is its number
    // less the number of the first row, so dropping the oldest row moves
    // no entry.
    QHash<QString, qint64> m_index;
    qint64 m_firstSequence = 0;
};

}  // namespace kelto
