#pragma once

#include "wiped_buffer.h"

#include <cstddef>

struct json_object;
struct sqlite3_stmt;

namespace kelto {

// Binds a request value to parameter index (1-based). Returns an SQLite
// result code: SQLITE_OK, SQLITE_MISUSE for a value with no binding form,
// SQLITE_NOMEM, or what sqlite3_bind_* reported.
int bindJsonValue(sqlite3_stmt* statement, int index, json_object* value);

// Appends column `column` of the current row as JSON. Returns SQLITE_OK, or
// SQLITE_TOOBIG (writing nothing) when the value would take the buffer
// beyond `budget` bytes, or SQLITE_NOMEM.
int writeColumnValue(WipedBuffer& out, sqlite3_stmt* statement, int column, std::size_t budget);

}  // namespace kelto
