/*
 * Runs SQL on a keyed database through a connection made for that one call, with open_keyed()
 * doing the setup for both entry points and the first failing result code skipping the later
 * steps.
 */
#include "fixture_client.h"

#include <sqlite3.h>
#include <string.h>

static int open_keyed(const char* path, const char* hex_key, sqlite3** db) {
    /* Holds x, a quote, 64 digits, a quote and the terminating zero: 68 bytes, of which
       sqlite3_key gets the first 67. */
    char literal[68];
    int rc;
    if (strlen(hex_key) != 64) return SQLITE_MISUSE;
    literal[0] = 'x';
    literal[1] = '\'';
    memcpy(literal + 2, hex_key, 64);
    literal[66] = '\'';
    literal[67] = '\0';
    rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL);
    if (rc == SQLITE_OK) rc = sqlite3_key(*db, literal, 67);
    return rc;
}

int fixture_exec(const char* path, const char* hex_key, const char* sql) {
    sqlite3* db = NULL;
    int rc = open_keyed(path, hex_key, &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, NULL, NULL, NULL);
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
    return rc;
}

int fixture_query(const char* path, const char* hex_key, const char* sql, char* out, size_t out_size) {
    sqlite3* db = NULL;
    sqlite3_stmt* statement = NULL;
    size_t used = 0;
    int rc = open_keyed(path, hex_key, &db);
    if (out_size == 0) return SQLITE_MISUSE;
    out[0] = '\0';
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql, -1, &statement, NULL);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        int columns = sqlite3_column_count(statement);
        int i;
        /* SQLITE_ROW is turned back into SQLITE_OK so that the loop goes on; SQLITE_DONE or an
           error ends it. */
        rc = SQLITE_OK;
        for (i = 0; i < columns && rc == SQLITE_OK; ++i) {
            const char* text = (const char*)sqlite3_column_text(statement, i);
            size_t size = (size_t)sqlite3_column_bytes(statement, i);
            if (!text) text = "NULL", size = 4;
            /* Leaves room for a separator, the newline and the terminating zero. With 8 bytes and
               nothing used, a text of 5 fits and one of 6 does not. */
            if (used + size + 2 >= out_size) {
                rc = SQLITE_TOOBIG;
                break;
            }
            if (i) out[used++] = '|';
            memcpy(out + used, text, size);
            used += size;
        }
        if (rc == SQLITE_OK) {
            out[used++] = '\n';
            out[used] = '\0';
        }
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rc;
}
