#pragma once

// One entry of the session memory shown in settings and the context panel.

#include <QList>
#include <QString>

namespace kelto {

struct MemoryEntry {
    QString id;
    QString title;
    QString detail;

    // The one placeholder shown while there is no memory.
    static MemoryEntry placeholder();
    // `entries`, or the placeholder alone when there are none.
    static QList<MemoryEntry> orPlaceholder(const QList<MemoryEntry>& entries);

    friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};

}  // namespace kelto
