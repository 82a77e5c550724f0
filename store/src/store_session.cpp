/*
 * Answers one parsed JSON request at a time against a keyed SQLite database and writes the reply
 * into the caller's buffer. handle writes the envelope and dispatch picks the operation: before a
 * database is open only open and publish are accepted, afterwards statements, transactions,
 * integrity, backup and close. Client SQL passes through a statement cache and an authorizer,
 * which works with the request code through the flags m_internalSql, m_sqlDenied and
 * m_schemaTouched. Consecutive reads may share one read transaction, which has to end before a
 * write or another kind of operation runs.
 */
#include "store_session.h"

#include "file_rename.h"
#include "json_writer.h"
#include "result_codes.h"
#include "sql_policy.h"
#include "sql_values.h"
#include "statement_cache.h"

#include <json-c/json.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace kelto {
namespace {

// openKeyed runs this on the main database and on a backup target alike. The SELECT stands last
// because the key is proven only by reading the file.
constexpr char kKeyCheckSql[] =
    "PRAGMA cipher_memory_security=ON; PRAGMA temp_store=MEMORY; "
    "PRAGMA trusted_schema=OFF; SELECT count(*) FROM sqlite_master";
// Run by opOpen alone, after the key is proven, because switching the journal mode reads and may
// write the file. Foreign key enforcement belongs to the connection, so it is set at each open.
constexpr char kSessionPragmasSql[] = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON";
// 64 hex digits are 32 bytes of key. With the x, two quotes and a final zero they fill the 68
// bytes of m_keyLiteral exactly, so the two sizes must change together.
constexpr std::size_t kKeyDigits = 64;
// Reads one shared read transaction serves at most, so that it never keeps
// an old snapshot (and the write-ahead log) for long.
constexpr int kMaxSharedReads = 256;

// A missing member, a JSON null and a request that is not an object all give a null pointer, so
// callers need only one type check.
json_object* field(json_object* request, const char* name) {
    json_object* value = nullptr;
    if (json_object_is_type(request, json_type_object)) json_object_object_get_ex(request, name, &value);
    return value;
}

// The view borrows json-c's buffer and lasts only as long as the value. The length comes from
// json-c and not from strlen, so zeros inside the string stay visible to the checks below.
std::string_view stringOf(json_object* value) {
    return {json_object_get_string(value), static_cast<std::size_t>(json_object_get_string_len(value))};
}

// A string usable as a C string: a zero inside would name another file or
// cut the SQL short.
bool isCleanString(json_object* value) {
    return json_object_is_type(value, json_type_string) && stringOf(value).find('\0') == std::string_view::npos;
}

// Accepting nothing but hex digits also means the key cannot close the quoted literal that opOpen
// builds around it.
bool isHexKey(json_object* value) {
    if (!json_object_is_type(value, json_type_string)) return false;
    std::string_view key = stringOf(value);
    // The exact length matters as well: opOpen copies kKeyDigits bytes without looking at the size
    // again.
    if (key.size() != kKeyDigits) return false;
    for (char c : key) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// SQLite gives "" and ":memory:" meanings of their own (a private temporary
// or in-memory database, where nothing the client writes would last): name
// every relative path from the current directory so it is always a file.
std::string fileName(json_object* path) {
    // ":memory:" becomes "./:memory:" and "a.db" becomes "./a.db", while "/x/a.db" stays as it is.
    // The prefix also keeps a name that starts with "file:" from being taken for a URI.
    std::string_view name = stringOf(path);
    if (!name.empty() && name.front() == '/') return std::string(name);
    return "./" + std::string(name);
}

// Judges what follows the first statement. After "SELECT 1;" a line break passes, but a second
// semicolon or a comment counts as more text.
bool onlySqlSpace(const char* text) {
    for (; *text; ++text) {
        // strchr would also match the terminating zero, which the loop condition has already ruled
        // out.
        if (!std::strchr(" \t\n\f\r", *text)) return false;
    }
    return true;
}

// Owns a one-off statement for a scope, so early returns release it. SQLite ignores finalizing a
// null statement, which covers a failed preparation.
class Statement {
public:
    ~Statement() { sqlite3_finalize(m_statement); }
    sqlite3_stmt** out() { return &m_statement; }
    sqlite3_stmt* get() const { return m_statement; }
    int finalize() {
        int rc = sqlite3_finalize(m_statement);
        // Without this the destructor would finalize the same statement again.
        m_statement = nullptr;
        return rc;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Both checks must pass: the cipher's page check yields no row, and SQLite's
// own check says exactly "ok".
int integrityCode(sqlite3* db) {
    {
        Statement statement;
        int rc = sqlite3_prepare_v2(db, "PRAGMA cipher_integrity_check", -1, statement.out(), nullptr);
        // A failed preparation says nothing about the file's content, so its own code is passed on
        // and not reported as corruption.
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_step(statement.get());
        // A row that names a problem and an error while reading both end up as corruption here.
        if (rc != SQLITE_DONE) return kCodeCorrupt;
        if (statement.finalize() != SQLITE_OK) return kCodeCorrupt;
    }
    Statement statement;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, statement.out(), nullptr);
    if (rc != SQLITE_OK) return rc;
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return kCodeCorrupt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    // The text belongs to the statement, so it is compared before finalize releases it. Checking
    // the length as well refuses a longer text that merely starts with "ok".
    bool ok = text && sqlite3_column_bytes(statement.get(), 0) == 2 && std::memcmp(text, "ok", 2) == 0;
    if (statement.finalize() != SQLITE_OK) return kCodeCorrupt;
    return ok ? SQLITE_OK : kCodeCorrupt;
}

// Writes only the error member; the caller supplies the id before it and the closing brace after
// it. The name is not escaped, so it must be a constant without quotes or backslashes.
void writeFailure(WipedBuffer& out, int code, const char* name) {
    out.append("\"error\":{\"code\":\"");
    out.append(name);
    out.append("\",\"sqliteCode\":");
    json_out::integer(out, code);
    out.append('}');
}

// Starts the reply again from nothing, since an overlong reply cut at the limit would no longer be
// valid JSON.
void writeLimitReply(WipedBuffer& reply, json_object* id) {
    reply.clear();
    reply.append("{\"id\":");
    json_out::value(reply, id);
    reply.append(",\"error\":{\"code\":\"STORAGE_LIMIT\",\"sqliteCode\":18}}");
}

// Authorizer actions after which cached statements are dropped. Reading and changing rows fall
// into the default and leave the cache alone.
bool changesSchema(int action) {
    switch (action) {
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE:
        case SQLITE_ALTER_TABLE: return true;
        default: return false;
    }
}

// The statement of one request: a cached one is reset and its bindings
// cleared when the request is done with it, any other one finalized.
class RequestStatement {
public:
    // Covers the error returns of runStatement; after an explicit finish the statement is null and
    // nothing more happens.
    ~RequestStatement() { finish(); }
    // The cache stays the owner, so it must not be cleared until finish has run.
    void useCached(StatementCache::Entry* entry) {
        m_entry = entry;
        m_statement = entry->statement;
    }
    sqlite3_stmt** out() { return &m_statement; }
    sqlite3_stmt* get() const { return m_statement; }
    // From here on m_entry makes finish reset the statement instead of finalizing it, because the
    // cache now owns it.
    void keepIn(StatementCache& cache, std::string_view sql) { m_entry = cache.add(sql, m_statement); }
    // The row shape, read once the first row is there.
    const RowShape* shape(RowShape& scratch, int& rc) {
        if (m_entry) return StatementCache::shapeOf(*m_entry, rc);
        rc = scratch.build(m_statement);
        return rc == SQLITE_OK ? &scratch : nullptr;
    }
    // Finalizing, or resetting for the next use: the code once stepping ended.
    int finish() {
        if (!m_statement) return SQLITE_OK;
        int rc;
        if (m_entry) {
            // Reset returns the error of the last step, if there was one, so its code is kept
            // while the bindings are cleared.
            rc = sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        } else {
            rc = sqlite3_finalize(m_statement);
        }
        m_statement = nullptr;
        return rc;
    }

private:
    StatementCache::Entry* m_entry = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace

// A reply of exactly limit bytes stays. The second attempt is not measured again, so limit must
// leave room for the short failure with a null id.
void replaceOversizedReply(WipedBuffer& reply, json_object* id, std::size_t limit) {
    if (reply.size() <= limit) return;
    writeLimitReply(reply, id);
    if (reply.size() > limit) writeLimitReply(reply, nullptr);
}

StoreSession::~StoreSession() { shutdown(); }

// May run more than once, since the destructor calls it after an explicit call too; each step
// leaves nothing behind for the next run to release.
void StoreSession::shutdown() {
    // The COMMIT needs a live connection, and sqlite3_close refuses while statements are
    // unfinalized, so the transaction and both groups of statements go before the handle.
    endSharedRead();
    finalizeInternal();
    m_statements.clear();
    if (m_db) {
        // If something still uses the connection, sqlite3_close_v2 lets SQLite free it once the
        // last user is gone.
        if (sqlite3_close(m_db) != SQLITE_OK) sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    // A plain memset on memory about to die could be optimized away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_keyLiteral, sizeof m_keyLiteral);
}

void StoreSession::invalidRequestReply(WipedBuffer& reply) {
    reply.clear();
    reply.append("{\"id\":null,");
    writeFailure(reply, kCodeMisuse, "STORAGE_INVALID_REQUEST");
    reply.append('}');
}

bool StoreSession::handle(json_object* request, WipedBuffer& reply, bool moreWaiting) {
    // Cleared for each request. open, publish and close set it before their work, so they end the
    // session even when an allocation fails midway.
    m_endSession = false;
    m_moreWaiting = moreWaiting;
    json_object* id = field(request, "id");
    try {
        reply.clear();
        reply.append("{\"id\":");
        json_out::value(reply, id);
        reply.append(',');
        // The reply up to here survives a failure. A read that fails at its third row has already
        // written part of a result, which truncate removes before the error is appended.
        std::size_t mark = reply.size();
        Failure failure{kCodeError, "STORAGE_SQL_ERROR"};
        bool ok;
        // Memory running out inside an operation is caught here, where the id is already written;
        // the outer handler covers the envelope itself.
        try {
            ok = dispatch(request, reply, failure);
        } catch (const std::bad_alloc&) {
            ok = false;
            failure = {kCodeNoMemory, "STORAGE_SQL_ERROR"};
        }
        if (!ok) {
            reply.truncate(mark);
            writeFailure(reply, failure.code, failure.name);
        }
        reply.append('}');
        // Measured on the finished reply, because the id and the closing brace count towards the
        // limit too.
        replaceOversizedReply(reply, id, kMaxLineBytes);
    } catch (const std::bad_alloc&) {
        // Not even the envelope fitted in memory: answer without the id.
        reply.clear();
        reply.append("{\"id\":null,");
        writeFailure(reply, kCodeNoMemory, "STORAGE_SQL_ERROR");
        reply.append('}');
    }
    return m_endSession;
}

bool StoreSession::dispatch(json_object* request, WipedBuffer& out, Failure& failure) {
    json_object* opValue = field(request, "op");
    bool hasOp = json_object_is_type(opValue, json_type_string);
    std::string_view op = hasOp ? stringOf(opValue) : std::string_view();

    if (!m_db) {
        if (hasOp && op == "open") return opOpen(request, out, failure);
        if (hasOp && op == "publish") return opPublish(request, out, failure);
        failure = {kCodeMisuse, "STORAGE_NOT_OPEN"};
        return false;
    }
    // Tested before the shared read is ended, because these three may join it; runStatement
    // decides for each statement.
    if (hasOp && (op == "exec" || op == "get" || op == "all")) return opStatement(request, op, out, failure);
    // BEGIN IMMEDIATE would fail inside the shared transaction, and a client's COMMIT or ROLLBACK
    // would end one that the client never began.
    endSharedRead();
    if (hasOp) {
        if (op == "begin") return opTransaction("BEGIN IMMEDIATE", out, failure);
        if (op == "commit") return opTransaction("COMMIT", out, failure);
        if (op == "rollback") return opTransaction("ROLLBACK", out, failure);
        if (op == "integrity") return opIntegrity(out, failure);
        if (op == "backup") return opBackup(request, out, failure);
        if (op == "close") return opClose(out, failure);
    }
    failure = {kCodeMisuse, "STORAGE_INVALID_REQUEST"};
    return false;
}

// On failure the handle may still be set in db, so the caller closes it whatever the result.
int StoreSession::openKeyed(const char* path, sqlite3** db) {
    // Without the create flag a missing file is an error, so a backup target must exist
    // beforehand. NOFOLLOW refuses symbolic links.
    int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_extended_result_codes(*db, 1);
    // Waits up to two seconds for a lock held by another connection before reporting busy.
    sqlite3_busy_timeout(*db, 2000);
    sqlite3_enable_load_extension(*db, 0);
    // The key must be set before anything reads the file. The length is 64 digits plus x and two
    // quotes, 67 in all, without the terminating zero.
    rc = sqlite3_key(*db, m_keyLiteral, static_cast<int>(kKeyDigits + 3));
    if (rc != SQLITE_OK) return rc;
    // The count reads page one: a wrong key fails here with NOTADB.
    return sqlite3_exec(*db, kKeyCheckSql, nullptr, nullptr, nullptr);
}

// m_db is assigned only after the key and the cipher have been proven, so a failed open leaves the
// session without a database.
bool StoreSession::opOpen(json_object* request, WipedBuffer& out, Failure& failure) {
    // Whatever happens below, a failed open ends the process.
    m_endSession = true;
    json_object* key = field(request, "key");
    json_object* path = field(request, "path");
    bool keyOk = isHexKey(key);
    // Builds x'…' in place: the prefix takes indexes 0 and 1, the digits 2 to 65, the closing
    // quote 66 and the zero 67.
    if (keyOk) {
        m_keyLiteral[0] = 'x';
        m_keyLiteral[1] = '\'';
        std::memcpy(m_keyLiteral + 2, json_object_get_string(key), kKeyDigits);
        m_keyLiteral[kKeyDigits + 2] = '\'';
        m_keyLiteral[kKeyDigits + 3] = '\0';
    }
    // Overwrites the request's own copy of the key, even one that failed the check, and does so
    // before the first early return.
    if (json_object_is_type(key, json_type_string))
        OPENSSL_cleanse(const_cast<char*>(json_object_get_string(key)), stringOf(key).size());
    if (!keyOk || !isCleanString(path)) {
        failure = {kCodeMisuse, "STORAGE_SQL_ERROR"};
        return false;
    }

    sqlite3* db = nullptr;
    int rc = openKeyed(fileName(path).c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSessionPragmasSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        failure = {rc, errorNameForCode(rc)};
        return false;
    }

    // Without an answer from the cipher layer the file would be plain SQLite:
    // never keep such a handle.
    bool cipherOk = false;
    {
        // The scope finalizes this statement before the handle may be closed below, as
        // sqlite3_close would refuse with it outstanding.
        Statement version;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, version.out(), nullptr) == SQLITE_OK &&
            sqlite3_step(version.get()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(version.get(), 0));
            if (text) {
                cipherOk = true;
                out.append("\"result\":{\"cipherVersion\":");
                json_out::string(out, text, static_cast<std::size_t>(sqlite3_column_bytes(version.get(), 0)));
                out.append(",\"encrypted\":true}");
            }
        }
    }
    if (!cipherOk) {
        sqlite3_close(db);
        failure = {kCodeError, "STORAGE_CIPHER_UNAVAILABLE"};
        return false;
    }

    m_db = db;
    // Installed last, so the setup statements above run without the policy and client SQL is
    // always prepared under it.
    sqlite3_set_authorizer(m_db, &StoreSession::authorize, this);
    m_endSession = false;
    return true;
}

// Cleans up after runStatement has returned and its RequestStatement is gone; clearing the cache
// sooner would finalize a statement still in use.
bool StoreSession::opStatement(json_object* request, std::string_view kind, WipedBuffer& out, Failure& failure) {
    m_schemaTouched = false;
    bool ok = runStatement(request, kind, out, failure);
    // The 256th read ends the transaction, and the next read with another request waiting opens a
    // new one on a fresh snapshot.
    if (m_sharedReads >= kMaxSharedReads) endSharedRead();
    // Statements prepared before a schema change would only be prepared again.
    if (m_schemaTouched) m_statements.clear();
    return ok;
}

// Finds or prepares the statement, settles which transaction it runs in, binds the values and
// steps it as kind asks. A failure may leave a partial result in out, which handle cuts off.
bool StoreSession::runStatement(json_object* request, std::string_view kind, WipedBuffer& out, Failure& failure) {
    json_object* sql = field(request, "sql");
    if (!isCleanString(sql)) {
        failure = {kCodeMisuse, "STORAGE_INVALID_REQUEST"};
        return false;
    }
    // A refusal by the authorizer changes only the name; the number is still the code SQLite
    // returned.
    auto fail = [&](int code) {
        failure = {code, m_sqlDenied ? "STORAGE_SQL_DENIED" : errorNameForCode(code)};
        return false;
    };

    // authorize only ever sets this flag, so a denial from an earlier request must be cleared
    // before preparing.
    m_sqlDenied = false;
    std::string_view text = stringOf(sql);
    RequestStatement statement;
    int rc;
    if (StatementCache::Entry* cached = m_statements.find(text)) {
        statement.useCached(cached);
    } else {
        const char* tail = nullptr;
        // The length includes json-c's terminating zero, which spares SQLite a copy.
        rc = sqlite3_prepare_v3(m_db, text.data(), static_cast<int>(text.size()) + 1, SQLITE_PREPARE_PERSISTENT,
                                statement.out(), &tail);
        if (rc != SQLITE_OK) return fail(rc);
        // Blank or comment-only text prepares to a null statement. Text after the first statement
        // is an error, so that the client never believes it ran.
        if (!statement.get() || (tail && !onlySqlSpace(tail))) return fail(kCodeMisuse);
        // A statement that changes the schema is left out, as opStatement is about to clear the
        // cache anyway.
        if (!m_schemaTouched) statement.keepIn(m_statements, text);
    }

    // Consecutive reads that were all waiting when the first one began share
    // one read transaction, which spares each the locking of its own. Each
    // of them was sent before that snapshot was taken, so the answers are
    // ones the reads could have had one at a time; anything else runs on
    // its own, as before.
    if (!sqlite3_stmt_readonly(statement.get())) {
        // Otherwise the write would join the shared transaction and take effect only with its
        // later COMMIT.
        endSharedRead();
    } else {
        if (m_sharedRead && sqlite3_get_autocommit(m_db)) m_sharedRead = false;  // a failure rolled it back
        // With autocommit off the client has a transaction of its own, and the read simply runs
        // inside it.
        if (!m_sharedRead && m_moreWaiting && sqlite3_get_autocommit(m_db)) {
            runInternal(m_begin, "BEGIN");
            // runInternal returns no code, so the autocommit state tells whether BEGIN worked. If
            // it did not, the read runs alone.
            m_sharedRead = !sqlite3_get_autocommit(m_db);
            m_sharedReads = 0;
        }
        if (m_sharedRead) ++m_sharedReads;
    }

    json_object* bindings = field(request, "bindings");
    // SQLite gives the highest parameter index, so a statement using only ?3 expects three values.
    // One without parameters still needs an empty array.
    int parameters = sqlite3_bind_parameter_count(statement.get());
    if (!json_object_is_type(bindings, json_type_array) ||
        json_object_array_length(bindings) != static_cast<std::size_t>(parameters))
        return fail(kCodeMisuse);
    for (int i = 0; i < parameters; ++i) {
        // SQLite numbers parameters from 1, the JSON array from 0.
        rc = bindJsonValue(statement.get(), i + 1, json_object_array_get_idx(bindings, static_cast<std::size_t>(i)));
        if (rc != SQLITE_OK) return fail(rc);
    }

    if (kind == "exec") {
        // Rows, such as those of a RETURNING clause, are discarded, but stepping must reach the
        // end for the statement to complete.
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return fail(rc);
        if ((rc = statement.finish()) != SQLITE_OK) return fail(rc);
        out.append("\"result\":{\"changes\":");
        // This count and the rowid belong to the connection, so a statement that changes no rows
        // still shows those of an earlier one.
        json_out::integer(out, sqlite3_changes64(m_db));
        out.append(",\"lastInsertRowid\":");
        json_out::safeInteger(out, sqlite3_last_insert_rowid(m_db));
        out.append('}');
        return true;
    }

    out.append("\"result\":");
    const RowShape* shape = nullptr;
    if (kind == "get") {
        rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            // Taken only after the first step, because SQLite may prepare the statement again
            // during it and the columns may then differ.
            if (!(shape = statement.shape(m_scratchShape, rc)) ||
                (rc = shape->write(out, statement.get())) != SQLITE_OK)
                return fail(rc);
        } else if (rc == SQLITE_DONE) {
            out.append("null");
        } else {
            return fail(rc);
        }
        if ((rc = statement.finish()) != SQLITE_OK) return fail(rc);
        return true;
    }

    out.append('[');
    std::size_t rowBytes = 0;
    bool first = true;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (first && !(shape = statement.shape(m_scratchShape, rc))) return fail(rc);
        if (!first) out.append(',');
        first = false;
        std::size_t before = out.size();
        if ((rc = shape->write(out, statement.get())) != SQLITE_OK) return fail(rc);
        rowBytes += out.size() - before;
        // Stops a huge result early instead of building all of it for handle to discard. Only the
        // rows count here; commas and the envelope are measured at the end.
        if (rowBytes > kMaxLineBytes) return fail(kCodeTooBig);
    }
    if (rc != SQLITE_DONE) return fail(rc);
    if ((rc = statement.finish()) != SQLITE_OK) return fail(rc);
    out.append(']');
    return true;
}

// Prepares the statement on first use and keeps it in the caller's member for later calls.
void StoreSession::runInternal(sqlite3_stmt*& statement, const char* sql) {
    // Stays set through the step as well, where SQLite may prepare the statement again and ask the
    // authorizer once more.
    m_internalSql = true;
    if (statement || sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    m_internalSql = false;
}

void StoreSession::finalizeInternal() {
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_commit);
    // Null makes a second call harmless and lets runInternal prepare afresh.
    m_begin = m_commit = nullptr;
}

void StoreSession::endSharedRead() {
    if (!m_sharedRead) return;
    m_sharedRead = false;
    // An error may already have rolled the transaction back; autocommit is then on again and there
    // is nothing to commit.
    if (m_db && !sqlite3_get_autocommit(m_db)) runInternal(m_commit, "COMMIT");
}

bool StoreSession::opTransaction(const char* sql, WipedBuffer& out, Failure& failure) {
    // A rollback may undo a schema change.
    if (std::strcmp(sql, "ROLLBACK") == 0) m_statements.clear();
    // sqlite3_exec prepares the text and so asks the authorizer. The flag is cleared straight
    // afterwards, so success and failure both restore the policy for client SQL.
    m_internalSql = true;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    m_internalSql = false;
    if (rc != SQLITE_OK) {
        failure = {rc, errorNameForCode(rc)};
        return false;
    }
    out.append("\"result\":null");
    return true;
}

bool StoreSession::opIntegrity(WipedBuffer& out, Failure& failure) {
    int rc = integrityCode(m_db);
    if (rc != SQLITE_OK) {
        failure = {rc, errorNameForCode(rc)};
        return false;
    }
    out.append("\"result\":true");
    return true;
}

// The target is opened with the session's key, so the copy is encrypted under the same one. It
// counts as done only after it was copied, checked and closed without error.
bool StoreSession::opBackup(json_object* request, WipedBuffer& out, Failure& failure) {
    json_object* path = field(request, "path");
    if (!isCleanString(path)) {
        failure = {kCodeMisuse, "STORAGE_SQL_ERROR"};
        return false;
    }
    sqlite3* target = nullptr;
    int rc = openKeyed(fileName(path).c_str(), &target);
    if (rc == SQLITE_OK) {
        sqlite3_backup* copy = sqlite3_backup_init(target, "main", m_db, "main");
        if (!copy) {
            // SQLite leaves the error of a failed backup start in the target connection.
            rc = sqlite3_extended_errcode(target);
        } else {
            // -1 copies all pages in one step, and DONE, not OK, means the copy is complete.
            int step = sqlite3_backup_step(copy, -1);
            int finish = sqlite3_backup_finish(copy);
            // If the step did not complete, its code is the one to keep: finishing can return OK
            // after a step that was merely busy.
            rc = step == SQLITE_DONE ? finish : step;
        }
    }
    if (rc == SQLITE_OK) rc = integrityCode(target);
    // A failed close turns success into failure but does not replace an earlier error.
    int closed = sqlite3_close(target);
    if (rc == SQLITE_OK)
        rc = closed;
    else if (closed != SQLITE_OK)
        sqlite3_close_v2(target);
    if (rc != SQLITE_OK) {
        failure = {rc, errorNameForCode(rc)};
        return false;
    }
    out.append("\"result\":null");
    return true;
}

bool StoreSession::opClose(WipedBuffer& out, Failure& failure) {
    m_endSession = true;
    // sqlite3_close refuses while statements are unfinalized. If it fails all the same, m_db stays
    // set and shutdown tries again.
    finalizeInternal();
    m_statements.clear();
    int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        failure = {rc, errorNameForCode(rc)};
        return false;
    }
    m_db = nullptr;
    out.append("\"result\":null");
    return true;
}

bool StoreSession::opPublish(json_object* request, WipedBuffer& out, Failure& failure) {
    m_endSession = true;
    json_object* source = field(request, "source");
    json_object* destination = field(request, "destination");
    // Unusable names start out as this error and so are reported like any failed rename, as
    // STORAGE_IO_ERROR.
    int error = EINVAL;
    if (isCleanString(source) && isCleanString(destination))
        error = renameNoReplace(json_object_get_string(source), json_object_get_string(destination));
    if (error == 0) {
        out.append("\"result\":null");
        return true;
    }
    failure = {kCodeIo, error == EEXIST ? "STORAGE_DESTINATION_EXISTS" : "STORAGE_IO_ERROR"};
    return false;
}

// SQLite calls this while preparing a statement, with self being the session given in opOpen.
int StoreSession::authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*) {
    auto* session = static_cast<StoreSession*>(self);
    // Noted before permission is decided, so a denied CREATE clears the cache too.
    if (changesSchema(action)) session->m_schemaTouched = true;
    if (session->m_internalSql || sqlPolicyAllows(action, arg1, arg2)) return SQLITE_OK;
    session->m_sqlDenied = true;
    // Makes the whole preparation fail; the flag set above lets runStatement report the cause by
    // name.
    return SQLITE_DENY;
}

}  // namespace kelto
