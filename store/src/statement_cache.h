#pragma once

#include "wiped_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace kelto {

// The keys of a row object: one per distinct column name in the order the
// names first appear; a later column with the same name supplies the value.
class RowShape {
public:
    // Reads the statement's column names: SQLITE_OK or SQLITE_NOMEM.
    int build(sqlite3_stmt* statement);
    // Appends the current row as an object.
    int write(WipedBuffer& out, sqlite3_stmt* statement) const;

private:
    struct Key {
        std::size_t begin;  // `"name":` in m_text
        std::size_t size;
        int column;
    };
    WipedBuffer m_text;
    std::vector<Key> m_keys;
};

// Prepared client statements of one connection, keyed by their exact SQL
// text, so that a request repeating a text skips preparation. The owner
// resets an entry and clears its bindings after every use, so a cached
// statement holds no transaction open and keeps no request value.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 32;

    struct Entry {
        std::string sql;
        sqlite3_stmt* statement = nullptr;
        RowShape shape;
        // SQLite's count of automatic re-preparations when the shape was
        // built; a re-preparation (after a schema change) may change columns.
        int shapeGeneration = -1;
        std::uint64_t lastUse = 0;
    };

    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    Entry* find(std::string_view sql);
    // Takes ownership of statement; the least recently used entry makes room.
    Entry* add(std::string_view sql, sqlite3_stmt* statement);
    // Finalizes every statement.
    void clear();
    std::size_t size() const { return m_entries.size(); }

    // The row shape for entry's statement, built again when SQLite has
    // re-prepared the statement since.
    static const RowShape* shapeOf(Entry& entry, int& rc);

private:
    static void drop(Entry& entry);

    std::vector<std::unique_ptr<Entry>> m_entries;
    std::uint64_t m_uses = 0;
};

}  // namespace kelto
