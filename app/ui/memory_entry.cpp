/*
 * Swaps an empty list for a single entry with a fixed id and texts from the string table.
 */
#include "app/ui/memory_entry.h"

#include "app/ui/string_table.h"

namespace kelto {

MemoryEntry MemoryEntry::placeholder() {
    return MemoryEntry{QStringLiteral("empty-memory"), S::noMemory(), S::noMemoryHint()};
}

QList<MemoryEntry> MemoryEntry::orPlaceholder(const QList<MemoryEntry>& entries) {
    if (entries.isEmpty()) return {placeholder()};
    return entries;
}

}  // namespace kelto
