/*
 * Keeps the trace rows in one list and finds them by id through a hash of sequence numbers. An
 * event goes from apply through the nested Target into foldRuntimeTraceEvent, which calls back to
 * read, insert or replace rows. List, index and first sequence number must change together, or
 * lookups point at the wrong row.
 */
#include "app/conversation/runtime_trace_rows.h"

#include "app/conversation/runtime_trace_stream.h"
#include "engine/text.h"

namespace kelto {

namespace {

void noteWritten(RuntimeTraceChanges* changes, const QString& id, bool added) {
    if (!changes) return;
    QStringList& list = added ? changes->added : changes->updated;
    if (!list.contains(id)) list.append(id);
}

}  // namespace

void RuntimeTraceRows::adopt(const QList<RuntimeTraceItem>& rows) {
    // Sharing the same storage means the index still fits. An equal list with its own storage is
    // taken over and indexed anew.
    if (m_rows.isSharedWith(rows)) return;
    m_rows = rows;
    rebuildIndex();
}

void RuntimeTraceRows::rebuildIndex() {
    m_index.clear();
    m_firstSequence = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // The first of several rows with one id is indexed, which agrees with the front-to-back
        // search in upsertRuntimeTraceItem.
        if (!m_index.contains(m_rows[i].id)) m_index.insert(m_rows[i].id, i);
    }
}

qsizetype RuntimeTraceRows::position(const QString& id) const {
    const auto it = m_index.constFind(id);
    // With a first number of 3, an entry of 5 is position 2.
    return it == m_index.constEnd() ? -1 : qsizetype(*it - m_firstSequence);
}

void RuntimeTraceRows::upsert(RuntimeTraceItem item, RuntimeTraceChanges* changes) {
    const qsizetype found = position(item.id);
    if (found >= 0) {
        RuntimeTraceItem& old = m_rows[found];
        // An update without an operation must not erase the one already known.
        if (text::isBlank(item.operation) && !text::isBlank(old.operation)) item.operation = old.operation;
        noteWritten(changes, item.id, false);
        old = std::move(item);
    } else {
        // Number and id are taken before the append, which changes the size and empties the item
        // by moving from it.
        m_index.insert(item.id, m_firstSequence + m_rows.size());
        noteWritten(changes, item.id, true);
        m_rows.append(std::move(item));
    }
    // The newest rows are kept.
    while (m_rows.size() > kMaxTraceRows) {
        // A copy, because removing the row destroys the original string.
        const QString id = m_rows.first().id;
        m_rows.removeFirst();
        const auto it = m_index.find(id);
        if (it != m_index.end() && *it == m_firstSequence) {
            m_index.erase(it);
            // A repeated id (only in a trace taken over) is found further on.
            for (qsizetype i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].id == id) {
                    // The extra 1 stands for the dropped row, since m_firstSequence is raised only
                    // afterwards.
                    m_index.insert(id, m_firstSequence + 1 + i);
                    break;
                }
            }
        }
        ++m_firstSequence;
        // A row dropped in the same fold that wrote it is reported as removed alone.
        if (changes && position(id) < 0) {
            changes->added.removeAll(id);
            changes->updated.removeAll(id);
            if (!changes->removed.contains(id)) changes->removed.append(id);
        }
    }
}

// The model as a fold's target: writes in place through the index and
// notes what they touched.
class RuntimeTraceRows::Target final : public RuntimeTraceTarget {
public:
    Target(RuntimeTraceRows& model, RuntimeTraceChanges* changes) : m_model(model), m_changes(changes) {}
    qsizetype count() const override { return m_model.m_rows.size(); }
    const RuntimeTraceItem& at(qsizetype i) const override { return m_model.m_rows[i]; }
    qsizetype find(const QString& id) const override { return m_model.position(id); }
    void upsert(RuntimeTraceItem row) override { m_model.upsert(std::move(row), m_changes); }
    // The index is left alone, so the new row must keep the id of the row it replaces.
    void replace(qsizetype i, RuntimeTraceItem row) override {
        noteWritten(m_changes, row.id, false);
        m_model.m_rows[i] = std::move(row);
    }

private:
    RuntimeTraceRows& m_model;
    RuntimeTraceChanges* m_changes;
};

bool RuntimeTraceRows::apply(const Json& event, RuntimeTraceChanges* changes) {
    // Cleared first, so the lists describe this event and not earlier ones.
    if (changes) *changes = {};
    Target target(*this, changes);
    return foldRuntimeTraceEvent(target, event);
}

}  // namespace kelto
