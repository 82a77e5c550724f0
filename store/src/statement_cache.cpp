/*
 * Keeps prepared statements for reuse, keyed by their SQL text, and evicts the least recently used
 * one when full. The cache owns the statements it is given and finalizes them on eviction or
 * clear(). Each entry also holds a RowShape, the column names already escaped as JSON keys, so
 * writing a row only has to convert the values; shapeOf() must be called before using it, as it
 * rebuilds a stale shape.
 */
#include "statement_cache.h"

#include "json_writer.h"
#include "result_codes.h"
#include "sql_values.h"
#include "store_session.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace kelto {

int RowShape::build(sqlite3_stmt* statement) {
    m_text.clear();
    m_keys.clear();
    int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        if (!name) return kCodeNoMemory;
        std::string_view n(name);
        bool seen = false;
        // A repeated name keeps its first position but takes the last column's value: columns a=1,
        // b=2, a=3 come out as {"a":3,"b":2}.
        for (Key& key : m_keys) {
            // Names already read are still held by the statement.
            if (std::string_view(sqlite3_column_name(statement, key.column)) == n) {
                key.column = i;
                seen = true;
                break;
            }
        }
        if (seen) continue;
        std::size_t begin = m_text.size();
        json_out::string(m_text, n);
        m_text.append(':');
        // Stores an offset rather than a pointer, because m_text may move as it grows.
        m_keys.push_back({begin, m_text.size() - begin, i});
    }
    return SQLITE_OK;
}

int RowShape::write(WipedBuffer& out, sqlite3_stmt* statement) const {
    out.append('{');
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        if (k) out.append(',');
        out.append(std::string_view(m_text.data() + m_keys[k].begin, m_keys[k].size));
        int rc = writeColumnValue(out, statement, m_keys[k].column, kMaxLineBytes);
        // The unfinished row stays in out, so the caller has to discard it.
        if (rc != SQLITE_OK) return rc;
    }
    out.append('}');
    return SQLITE_OK;
}

StatementCache::Entry* StatementCache::find(std::string_view sql) {
    for (auto& entry : m_entries) {
        if (entry->sql.size() == sql.size() && std::memcmp(entry->sql.data(), sql.data(), sql.size()) == 0) {
            entry->lastUse = ++m_uses;
            return entry.get();
        }
    }
    return nullptr;
}

// Doesn't look for an existing entry with the same text. At capacity, the evicted entry's pointer
// and statement become invalid.
StatementCache::Entry* StatementCache::add(std::string_view sql, sqlite3_stmt* statement) {
    if (m_entries.size() >= kCapacity) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
        drop(**oldest);
        m_entries.erase(oldest);
    }
    auto entry = std::make_unique<Entry>();
    entry->sql.assign(sql);
    entry->statement = statement;
    entry->lastUse = ++m_uses;
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

void StatementCache::clear() {
    for (auto& entry : m_entries) drop(*entry);
    m_entries.clear();
}

const RowShape* StatementCache::shapeOf(Entry& entry, int& rc) {
    // SQLite raises this counter when it recompiles a statement, for instance after a schema
    // change, which can alter the columns of a SELECT *. The final 0 leaves the counter unreset.
    int generation = sqlite3_stmt_status(entry.statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    rc = SQLITE_OK;
    if (generation != entry.shapeGeneration) {
        if ((rc = entry.shape.build(entry.statement)) != SQLITE_OK) {
            // The counter is never negative, so -1 forces a rebuild next time instead of reusing a
            // half-built shape.
            entry.shapeGeneration = -1;
            return nullptr;
        }
        entry.shapeGeneration = generation;
    }
    return &entry.shape;
}

void StatementCache::drop(Entry& entry) {
    sqlite3_finalize(entry.statement);
    entry.statement = nullptr;
    // The text may carry literal values from the client.
    OPENSSL_cleanse(entry.sql.data(), entry.sql.size());
}

}  // namespace kelto
