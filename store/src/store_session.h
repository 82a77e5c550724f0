#pragma once

#include "statement_cache.h"
#include "wiped_buffer.h"

#include <cstddef>
#include <string_view>

struct json_object;
struct sqlite3;

namespace kelto {

// Longest request line (newline included) and longest reply (without it).
inline constexpr std::size_t kMaxLineBytes = 67108864;

// Replaces a reply longer than limit by the STORAGE_LIMIT failure, echoing
// the id unless that alone would still be too long.
void replaceOversizedReply(WipedBuffer& reply, json_object* id, std::size_t limit);

// The state of one client session: the open database, the key literal and
// the SQL policy flags, and the operations of the protocol.
class StoreSession {
public:
    StoreSession() = default;
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Handles one parsed request, writing its reply line (without the
    // newline) into reply. Returns true when the process should end after
    // sending it. moreWaiting says that the next request is already here.
    bool handle(json_object* request, WipedBuffer& reply, bool moreWaiting = false);

    // Ends the read transaction that consecutive reads share (see
    // runStatement); the caller does so before it waits for more input.
    void endSharedRead();

    // The reply to a line that is not a JSON request.
    static void invalidRequestReply(WipedBuffer& reply);

    // Closes the database if one is open and wipes the key literal.
    void shutdown();

    bool isOpen() const { return m_db != nullptr; }

private:
    struct Failure {
        int code;
        const char* name;
    };

    // Each operation writes `"result":…` after the reply's id, or returns a
    // failure that the caller writes instead.
    bool dispatch(json_object* request, WipedBuffer& out, Failure& failure);
    bool opOpen(json_object* request, WipedBuffer& out, Failure& failure);
    bool opStatement(json_object* request, std::string_view kind, WipedBuffer& out, Failure& failure);
    bool runStatement(json_object* request, std::string_view kind, WipedBuffer& out, Failure& failure);
    bool opTransaction(const char* sql, WipedBuffer& out, Failure& failure);
    bool opIntegrity(WipedBuffer& out, Failure& failure);
    bool opBackup(json_object* request, WipedBuffer& out, Failure& failure);
    bool opClose(WipedBuffer& out, Failure& failure);
    bool opPublish(json_object* request, WipedBuffer& out, Failure& failure);

    int openKeyed(const char* path, sqlite3** db);
    void runInternal(sqlite3_stmt*& statement, const char* sql);
    void finalizeInternal();
    static int authorize(void* self, int action, const char* arg1, const char* arg2, const char* database,
                         const char* trigger);

    sqlite3* m_db = nullptr;
    StatementCache m_statements;
    RowShape m_scratchShape;  // for statements not kept in the cache
    char m_keyLiteral[68] = {};
    bool m_internalSql = false;
    bool m_sqlDenied = false;
    bool m_schemaTouched = false;  // a client statement creates, drops or alters something
    bool m_endSession = false;
    bool m_moreWaiting = false;
    // A read transaction opened for requests that were all waiting when it
    // began, and the reads it has served.
    bool m_sharedRead = false;
    int m_sharedReads = 0;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
};

}  // namespace kelto
