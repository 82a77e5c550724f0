#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An independent client of the SQLCipher library: plain sqlite3_key with the
 * raw key literal and every other setting left at its default. */

/* Creates (or opens) path with the 64-digit key and runs sql. Returns the
 * SQLite result code. */
int fixture_exec(const char* path, const char* hex_key, const char* sql);

/* Runs one query and writes its rows into out: columns as text joined by '|',
 * one row per line. Returns the SQLite result code. */
int fixture_query(const char* path, const char* hex_key, const char* sql, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
