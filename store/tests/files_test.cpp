// Databases made by an independent client, integrity, backup and publish.

#include "fixture_client.h"
#include "store_test.h"

#include <fstream>
#include <vector>

namespace kelto::test {
namespace {

using FilesTest = StoreTest;

// 300 rows of about 100 bytes: several pages.
const char kFixtureSql[] =
    "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO items SELECT i, 'item ' || i, zeroblob(90) FROM n;";

// Returns the rows as text, or "error" with the SQLite code, so a failed query shows its cause in
// the mismatch. Rows that do not fit in the 64 KiB buffer come back as an error too, not as a
// shortened result.
std::string clientQuery(const std::string& path, const std::string& key, const char* sql) {
    std::vector<char> rows(1 << 16);
    int rc = fixture_query(path.c_str(), key.c_str(), sql, rows.data(), rows.size());
    return rc == 0 ? std::string(rows.data()) : "error " + std::to_string(rc);
}

TEST_F(FilesTest, ServesADatabaseMadeByAnotherClient) {
    ASSERT_EQ(fixture_exec(m_folder.file("made.db").c_str(), hexKey('5').c_str(), kFixtureSql), 0);
    openDatabase("made.db", hexKey('5'));
    // 300 blobs of 90 bytes each make 27000.
    EXPECT_EQ(get("SELECT count(*) AS n, sum(length(data)) AS bytes FROM items"),
              okReply(R"({"n":300,"bytes":27000})"));
    EXPECT_EQ(get("SELECT id, name FROM items WHERE id = 299"), okReply(R"({"id":299,"name":"item 299"})"));
    EXPECT_EQ(request(R"({"id":1,"op":"integrity"})"), okReply("true"));
    // lastInsertRowid stays 0 because it belongs to the connection: the rows were inserted by the
    // fixture client, and an UPDATE does not set it.
    EXPECT_EQ(exec("UPDATE items SET name = 'renamed' WHERE id = 1"), okReply(R"({"changes":1,"lastInsertRowid":0})"));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();
    EXPECT_EQ(clientQuery(m_folder.file("made.db"), hexKey('5'), "SELECT name FROM items WHERE id <= 2"),
              "renamed\nitem 2\n");
    // The session switched the file to WAL; its side files are gone after close.
    EXPECT_EQ(clientQuery(m_folder.file("made.db"), hexKey('5'), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(m_folder.listing(), std::set<std::string>{"made.db"});
}

TEST_F(FilesTest, IntegrityReportsDamagedPages) {
    ASSERT_EQ(fixture_exec(m_folder.file("db").c_str(), hexKey().c_str(), kFixtureSql), 0);
    {
        // One byte in the middle of page 3: page 1 (and so the key check) stays intact.
        std::fstream file(m_folder.file("db"), std::ios::in | std::ios::out | std::ios::binary);
        // Pages are 4096 bytes, so page 3 starts at offset 8192 and the damaged byte is at 10192.
        // The surrounding block closes the stream, which flushes the change before the child opens
        // the file.
        file.seekg(2 * 4096 + 2000);
        char byte = 0;
        file.read(&byte, 1);
        // XOR with a non-zero mask changes the byte whatever its encrypted value is; writing a
        // fixed value could happen to leave it as it was.
        byte = static_cast<char>(byte ^ 0x5a);
        // The read moved the position on by one, and a file stream needs a seek between reading
        // and writing.
        file.seekp(2 * 4096 + 2000);
        file.write(&byte, 1);
    }
    openDatabase();
    // Damage is reported as an error reply, not as a false result, and the session still ends
    // normally afterwards.
    EXPECT_EQ(request(R"({"id":1,"op":"integrity"})"), errorReply("STORAGE_CORRUPT", 11));
    expectCleanExit();
}

TEST_F(FilesTest, BackupCopiesIntoAnExistingFileUnderTheSameKey) {
    ASSERT_EQ(fixture_exec(m_folder.file("db").c_str(), hexKey().c_str(), kFixtureSql), 0);
    ASSERT_EQ(fixture_exec(m_folder.file("foreign.db").c_str(), hexKey('f').c_str(), "CREATE TABLE x(y)"), 0);
    // The link may dangle here, but its target exists by the time of the backup. The refusal below
    // is therefore about the link itself and not about a missing file.
    ASSERT_EQ(symlink("copy.db", m_folder.file("link.db").c_str()), 0);
    m_folder.touch("copy.db");
    openDatabase();
    // Changes not yet checkpointed from the WAL are part of the copy.
    exec("INSERT INTO items(id, name) VALUES(1000, 'fresh')");
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":"copy.db"})"), okReply("null"));
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":"missing.db"})"), errorReply("STORAGE_IO_ERROR", 14));
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":"link.db"})"), errorReply("STORAGE_IO_ERROR", 14));
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":"foreign.db"})"), errorReply("STORAGE_KEY_REJECTED", 26));
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":7})"), errorReply("STORAGE_SQL_ERROR", 21));
    EXPECT_EQ(request(R"({"id":1,"op":"backup"})"), errorReply("STORAGE_SQL_ERROR", 21));
    EXPECT_EQ(request(R"({"id":1,"op":"backup","path":"copy.db\u0000x"})"), errorReply("STORAGE_SQL_ERROR", 21));
    // The session carries on after failed backups.
    EXPECT_EQ(get("SELECT count(*) AS n FROM items"), okReply(R"({"n":301})"));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();

    // 300 fixture rows plus the one inserted through the session, whose id 1000 is the maximum.
    EXPECT_EQ(clientQuery(m_folder.file("copy.db"), hexKey(), "SELECT count(*), max(id) FROM items"), "301|1000\n");
    EXPECT_EQ(clientQuery(m_folder.file("copy.db"), hexKey(), "SELECT name FROM items WHERE id IN (7, 1000)"),
              "item 7\nfresh\n");
    EXPECT_EQ(clientQuery(m_folder.file("copy.db"), hexKey(), "PRAGMA integrity_check"), "ok\n");
    // The rejected backup left the other database readable under its own key, with its single
    // table.
    EXPECT_EQ(clientQuery(m_folder.file("foreign.db"), hexKey('f'), "SELECT name FROM sqlite_master"), "x\n");
    EXPECT_EQ(m_folder.listing(), (std::set<std::string>{"copy.db", "db", "foreign.db", "link.db"}));
}

TEST_F(FilesTest, PublishMovesAFileOnlyWhereNoneExists) {
    // Each call runs a child of its own, since one process serves a single publish, and no
    // database is opened first. The argument is spliced in as raw JSON members, so a call can
    // leave one out or give it the wrong type.
    auto publish = [&](std::string_view fields) {
        StoreChild child(m_folder.path());
        // publish is always the last operation: a second request is not answered.
        child.send(std::string(R"({"id":1,"op":"publish",)") + std::string(fields) + "}\n{\"id\":2}\n");
        // A missing reply becomes text that matches no expected reply, so the comparison fails
        // instead of reading an empty optional.
        std::string reply = child.readLine().value_or("<no reply>");
        StoreChild::Exit exit = child.finish();
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.output, "");
        EXPECT_EQ(exit.errors, "");
        return reply;
    };
    m_folder.touch("draft");
    m_folder.touch("taken");
    EXPECT_EQ(publish(R"("source":"draft","destination":"taken")"), errorReply("STORAGE_DESTINATION_EXISTS", 10));
    EXPECT_EQ(m_folder.listing(), (std::set<std::string>{"draft", "taken"}));
    // The number is 10 for every failure here; only the code name tells an existing destination
    // from the other errors.
    EXPECT_EQ(publish(R"("source":"absent","destination":"new")"), errorReply("STORAGE_IO_ERROR", 10));
    EXPECT_EQ(publish(R"("source":"draft")"), errorReply("STORAGE_IO_ERROR", 10));
    EXPECT_EQ(publish(R"("source":"draft","destination":5)"), errorReply("STORAGE_IO_ERROR", 10));
    EXPECT_EQ(publish(R"("source":"draft","destination":"final\u0000x")"), errorReply("STORAGE_IO_ERROR", 10));
    EXPECT_EQ(m_folder.listing(), (std::set<std::string>{"draft", "taken"}));
    EXPECT_EQ(publish(R"("source":"draft","destination":"final")"), okReply("null"));
    // "draft" is gone, so the file was moved and not copied, and "taken" is untouched.
    EXPECT_EQ(m_folder.listing(), (std::set<std::string>{"final", "taken"}));
}

}  // namespace
}  // namespace kelto::test
