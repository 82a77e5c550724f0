// The SQL policy for client statements.

#include "store_test.h"

namespace kelto::test {
namespace {

using PolicyTest = StoreTest;

TEST_F(PolicyTest, RefusesTransactionControlAttachAndUnlistedPragmas) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    const std::string denied = errorReply("STORAGE_SQL_DENIED", 23);
    const char* refused[] = {
        "BEGIN",
        "BEGIN IMMEDIATE",
        "COMMIT",
        "END",
        "ROLLBACK",
        "SAVEPOINT s",
        "RELEASE s",
        "ROLLBACK TO s",
        "ATTACH 'attached.db' AS other",
        "ATTACH ':memory:' AS other",
        "DETACH main",
        "VACUUM",
        "VACUUM INTO 'copy.db'",
        "PRAGMA journal_mode=DELETE",
        "PRAGMA journal_mode",
        "PRAGMA main.journal_mode",
        "PRAGMA synchronous=OFF",
        "PRAGMA foreign_keys=OFF",
        "PRAGMA trusted_schema=ON",
        "PRAGMA writable_schema=ON",
        "PRAGMA key='other'",
        "PRAGMA rekey='other'",
        "PRAGMA cipher_memory_security=OFF",
        "PRAGMA cipher_page_size",
        "PRAGMA table_xinfo(t)",
        "PRAGMA integrity_check(5)",
        "PRAGMA integrity_check(t)",
        "PRAGMA cipher_integrity_check(1)",
        "PRAGMA cipher_version=1",
        "PRAGMA data_version=1",
        "SELECT * FROM pragma_journal_mode",
    };
    // Each statement goes through two operations, because the policy has to hold whether the
    // client asks for rows or not.
    for (const char* sql : refused) {
        EXPECT_EQ(exec(sql), denied) << sql;
        EXPECT_EQ(all(sql), denied) << sql;
    }
    // A refused function fails preparation with SQLite's plain error code.
    const char* refusedFunctions[] = {
        "SELECT load_extension('libfoo')",
        "SELECT sqlcipher_export('main')",
        "SELECT fts3_tokenizer('simple')",
        "SELECT FTS3_TOKENIZER('simple')",
        "SELECT 1 WHERE fts3_tokenizer('simple') IS NOT NULL",
    };
    // SQLite matches function names without regard to case, hence the upper-case entry, and the
    // one with WHERE shows that a call is caught outside the result columns as well.
    for (const char* sql : refusedFunctions) {
        EXPECT_EQ(exec(sql), errorReply("STORAGE_SQL_DENIED", 1)) << sql;
        EXPECT_EQ(get(sql), errorReply("STORAGE_SQL_DENIED", 1)) << sql;
    }
    // A denial is per statement.
    EXPECT_EQ(get("SELECT count(*) AS n FROM t"), okReply(R"({"n":0})"));
    expectCleanExit();
    // Neither attached.db nor copy.db was created, so ATTACH and VACUUM INTO were stopped before
    // they touched the folder.
    EXPECT_EQ(m_folder.listing(), std::set<std::string>{"db"});
}

TEST_F(PolicyTest, AllowsListedPragmasAndOtherStatements) {
    openDatabase();
    EXPECT_EQ(exec("CREATE TABLE p(id INTEGER PRIMARY KEY, name TEXT)"),
              okReply(R"({"changes":0,"lastInsertRowid":0})"));
    EXPECT_EQ(exec("CREATE TABLE c(pid REFERENCES p(id))"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    EXPECT_EQ(exec("CREATE INDEX c_pid ON c(pid)"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    EXPECT_EQ(get("PRAGMA user_version"), okReply(R"({"user_version":0})"));
    EXPECT_EQ(exec("PRAGMA user_version = 7"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    EXPECT_EQ(get("PRAGMA main.USER_VERSION"), okReply(R"({"user_version":7})"));
    EXPECT_EQ(all("PRAGMA table_info(p)"),
              okReply(R"([{"cid":0,"name":"id","type":"INTEGER","notnull":0,"dflt_value":null,"pk":1},)"
                      R"({"cid":1,"name":"name","type":"TEXT","notnull":0,"dflt_value":null,"pk":0}])"));
    EXPECT_EQ(all("SELECT name FROM pragma_table_info('p')"), okReply(R"([{"name":"id"},{"name":"name"}])"));
    EXPECT_EQ(all("PRAGMA index_list(c)"),
              okReply(R"([{"seq":0,"name":"c_pid","unique":0,"origin":"c","partial":0}])"));
    EXPECT_EQ(all("PRAGMA index_info(c_pid)"), okReply(R"([{"seqno":0,"cid":0,"name":"pid"}])"));
    EXPECT_EQ(get("PRAGMA foreign_key_list(c)"),
              okReply(R"({"id":0,"seq":0,"table":"p","from":"pid","to":"id",)"
                      R"("on_update":"NO ACTION","on_delete":"NO ACTION","match":"NONE"})"));
    EXPECT_EQ(all("PRAGMA index_list"), okReply("[]"));
    EXPECT_EQ(all("PRAGMA integrity_check"), okReply(R"([{"integrity_check":"ok"}])"));
    // SQLCipher returns one row per problem found, so an empty list is the good result here,
    // unlike the "ok" row of integrity_check.
    EXPECT_EQ(all("PRAGMA cipher_integrity_check"), okReply("[]"));
    // Tied to the linked SQLCipher library: this text has to change when the library is upgraded.
    EXPECT_EQ(get("PRAGMA cipher_version"), okReply(R"({"cipher_version":"4.14.0 community"})"));
    // Schema changes, triggers, views and functions in general are the client's.
    EXPECT_EQ(exec("CREATE TRIGGER tr AFTER INSERT ON p BEGIN INSERT INTO c VALUES(new.id); END"),
              okReply(R"({"changes":0,"lastInsertRowid":0})"));
    // The trigger also inserts a row into c, but SQLite's change count leaves out rows changed by
    // triggers, so changes is 1. The count on c that follows proves that the trigger ran.
    EXPECT_EQ(exec("INSERT INTO p(name) VALUES(upper('a'))"), okReply(R"({"changes":1,"lastInsertRowid":1})"));
    EXPECT_EQ(get("SELECT count(*) AS n FROM c"), okReply(R"({"n":1})"));
    EXPECT_TRUE(isSuccess(exec("CREATE VIEW pv AS SELECT name FROM p")));
    EXPECT_EQ(all("SELECT * FROM pv"), okReply(R"([{"name":"A"}])"));
    EXPECT_TRUE(isSuccess(exec("DROP TABLE c")));
    // Only success is checked, because the number itself has no fixed meaning; SQLite defines it
    // for comparison between two reads on the same connection.
    EXPECT_TRUE(isSuccess(get("PRAGMA data_version")));
    expectCleanExit();
}

TEST_F(PolicyTest, RefusedFunctionInATriggerFailsTheFiringStatement) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    // The trigger body is authorised when a statement that fires it is prepared.
    EXPECT_TRUE(isSuccess(exec("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT fts3_tokenizer('simple'); END")));
    // Code 1 and not 23, the same as when the client calls the function directly.
    EXPECT_EQ(exec("INSERT INTO t VALUES(1)"), errorReply("STORAGE_SQL_DENIED", 1));
    // Preparation failed, so the INSERT never started and left no row behind.
    EXPECT_EQ(get("SELECT count(*) AS n FROM t"), okReply(R"({"n":0})"));
    expectCleanExit();
}

}  // namespace
}  // namespace kelto::test
